#include "app/diag/page_painting.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace critterpal::app {
namespace fs = std::filesystem;

PagePainting decide_page_painting(bool software_render, bool gpu_render_node_present, bool user_chose) {
  if (user_chose) return PagePainting::UserChoice;
  if (software_render) return PagePainting::CpuSoftwareRender;
  return gpu_render_node_present ? PagePainting::Gpu : PagePainting::CpuNoGpu;
}

bool gpu_render_node_present(const fs::path& dri_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

std::expected<PagePainting, std::string> apply_page_painting(bool software_render, const fs::path& dri_dir) {
  const PagePainting painting =
      decide_page_painting(software_render, gpu_render_node_present(dri_dir), std::getenv(kCpuPaintingVariable) != nullptr);
  if (painting == PagePainting::CpuNoGpu || painting == PagePainting::CpuSoftwareRender)
    if (::setenv(kCpuPaintingVariable, "1", 1) != 0)
      return std::unexpected(std::string("failed to set ") + kCpuPaintingVariable + "=1: " + std::strerror(errno));
  return painting;
}

std::string describe_page_painting(PagePainting painting) {
  switch (painting) {
    case PagePainting::Gpu: return "pages painted on the GPU";
    case PagePainting::CpuNoGpu: return "pages painted on the CPU: no GPU render node";
    case PagePainting::CpuSoftwareRender: return "pages painted on the CPU: software rendering is on";
    case PagePainting::UserChoice: return std::string("pages painted as ") + kCpuPaintingVariable + " in the environment says";
  }
  return {};
}

}  // namespace critterpal::app
