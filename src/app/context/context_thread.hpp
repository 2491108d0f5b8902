// Builds the application context on a thread of its own with a large stack.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/context/app_context.hpp"

namespace critterpal::app {

inline constexpr std::size_t CONTEXT_THREAD_STACK = 8388608;  // 8 MiB

// Receives the message of a fatal error before it is returned to main.
using FatalErrorHook = void (*)(std::string_view message);

// Replaces the hook; nullptr restores the default, which does nothing.
void set_fatal_error_hook(FatalErrorHook hook);

// Runs build_app_context on the context thread and waits for it. A failure is handed to the hook, written to
// standard error and returned; main then ends with kFatalExitCode.
std::expected<AppContext, std::string> run_context_thread(std::unique_ptr<shell::AssetSource> assets,
                                                          const BuiltInValues& values = builtin_values());

}  // namespace critterpal::app
