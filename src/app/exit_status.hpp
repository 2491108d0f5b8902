// The program's exit statuses, returned by main.
#pragma once

namespace critterpal::app {

// A fatal error of the host: the start-up could not finish or the program panicked.
inline constexpr int kFatalExitCode = 101;

}  // namespace critterpal::app
