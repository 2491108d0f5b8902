/*
 * Finds the folder that holds the web process extension's module and hands it to a WebKit context
 * when that context is about to start web processes. Without the module a warning is logged and
 * the context is left as it was.
 */
#include "shell/gtk/web_extension_loader.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include "shell/plugins/autostart_entry.hpp"

namespace critterpal::shell {

namespace {

// The module's file name, as the build names it.
constexpr const char* kModuleName = "libcritterpal-web-extension.so";

}  // namespace

std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& program) {
  const auto dir = program.parent_path();
  // The first match wins. For a program in /usr/bin the second candidate normalizes to
  // /usr/lib/critterpal/web-extension. The error code makes an unreadable or absent folder count
  // as no match instead of throwing.
  for (const auto& folder : {dir / "web-extension", dir / ".." / "lib" / "critterpal" / "web-extension"}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kModuleName, error)) return folder.lexically_normal();
  }
  return std::nullopt;
}

void load_web_extension(WebKitWebContext* context) {
  const auto program = current_program_path();
  const auto folder = program ? web_extension_folder(*program) : std::nullopt;
  if (!folder) {
    spdlog::warn("the web process extension was not found beside the program: a silent page is judged by every web "
                 "process of the program");
    return;
  }
  // The signal comes after this function has returned, so the path lives on the heap; the
  // closure's destroy notifier deletes it when the handler goes away.
  auto* text = new std::string(folder->string());
  g_signal_connect_data(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer data) {
                          webkit_web_context_set_web_extensions_directory(c, static_cast<std::string*>(data)->c_str());
                        }),
                        text, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                        GConnectFlags{});
}

}  // namespace critterpal::shell
