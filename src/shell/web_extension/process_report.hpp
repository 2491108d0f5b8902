// What the program's web process extension tells a view: the id of the process that serves its page, sent each
// time a process takes the page on (the first load, a load after the process ended, a swap on navigation).
#pragma once

namespace critterpal::shell {

// The message's name; its parameter is the process id, an int64 ("x").
inline constexpr const char* kWebProcessReport = "critterpal-web-process";

}  // namespace critterpal::shell
