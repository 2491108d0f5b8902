// Loads the program's web process extension into every web process of a context: it tells each view which process
// serves its page. Looked for beside the program (a build folder), then in the installed program's library folder.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace critterpal::shell {

// The folder of the extension for the program at `program`; none when neither place holds it.
std::optional<std::filesystem::path> web_extension_folder(const std::filesystem::path& program);

// Points `context`'s web processes at the extension's folder, or says once that the pages go without it.
void load_web_extension(WebKitWebContext* context);

}  // namespace critterpal::shell
