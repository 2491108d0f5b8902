/*
 * Turns raw RGBA pixels into a PNG that another process can load by name. The pixel count is
 * checked first, then the folder is made and its parent checked, and the picture is saved under a
 * temporary name and renamed over the final one.
 */
#include "shell/gtk/tray_icon_file.hpp"
#include "shell/gtk/glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

namespace critterpal::shell {
namespace {

std::expected<std::filesystem::path, std::string> private_icon_folder() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "CritterPal" / "icons";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::unexpected("cannot create " + dir.string());
  struct stat info {};
  // Creating a folder leaves the mode of one that already exists alone, so owner and mode are
  // checked here: 0750, for example, leaves 0050 under the mask and is refused.
  if (::stat(dir.parent_path().c_str(), &info) != 0 || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    return std::unexpected(dir.parent_path().string() + " is not a private folder of this user");
  return dir;
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_tray_icon(std::span<const std::uint8_t> rgba, int size) {
  // The size is widened before multiplying; 22 pixels a side need 22 * 22 * 4 = 1936 bytes.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4)
    return std::unexpected("the tray icon's picture is missing");
  auto dir = private_icon_folder();
  if (!dir) return std::unexpected(dir.error());
  // The pixbuf borrows the caller's pixels and frees nothing, so `rgba` must stay valid until the
  // save is done.
  const GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr));
  const std::filesystem::path file = *dir / (std::string(kTrayIconName) + ".png");
  // The process id keeps two running programs from writing the same partial file, and staying in
  // one folder lets the rename replace the old picture in one step.
  const std::filesystem::path part = *dir / (std::string(kTrayIconName) + ".png." + std::to_string(::getpid()));
  GError* raw_error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf.get(), part.c_str(), "png", &raw_error, nullptr);
  const GErrorPtr error(raw_error);
  if (!saved) return std::unexpected("cannot write the tray icon: " + std::string(error ? error->message : "unknown error"));
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return std::unexpected("cannot write the tray icon " + file.string());
  }
  return dir;
}

}  // namespace critterpal::shell
