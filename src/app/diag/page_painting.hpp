// Where the web views paint the pages' content: on the GPU, or on the CPU where there is no GPU to paint with.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace critterpal::app {

// WebKit's switch between Skia's GPU and CPU painting; a value the user set is kept.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

enum class PagePainting { Gpu, CpuNoGpu, CpuSoftwareRender, UserChoice };

// Without a GPU, Skia's GPU painting runs on Mesa's software GL: a panel appearing then held the page's frames
// for a quarter to half a second, where painting on the CPU takes a frame.
PagePainting decide_page_painting(bool software_render, bool gpu_render_node_present, bool user_chose);

// True when `dri_dir` holds a GPU render node (renderD*).
bool gpu_render_node_present(const std::filesystem::path& dri_dir);

// Decides and, for CPU painting, sets the variable for the whole process: called before any thread starts, so
// that the web processes inherit it. The error names the variable and the system error.
std::expected<PagePainting, std::string> apply_page_painting(bool software_render,
                                                             const std::filesystem::path& dri_dir = "/dev/dri");

// A line for the log saying where the pages are painted and why.
std::string describe_page_painting(PagePainting painting);

}  // namespace critterpal::app
