#include "app/context/context_thread.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace critterpal::app {
namespace {

constexpr const char* kThreadName = "gen-app-context";  // at most 15 characters

void ignore_fatal_error(std::string_view) {}

std::atomic<FatalErrorHook> fatal_error_hook{&ignore_fatal_error};

struct ContextJob {
  std::unique_ptr<shell::AssetSource> assets;
  const BuiltInValues* values = nullptr;
  std::optional<std::expected<AppContext, ContextError>> result;
};

void* run_job(void* argument) {
  auto& job = *static_cast<ContextJob*>(argument);
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    job.result.emplace(build_app_context(std::move(job.assets), *job.values));
  } catch (const std::exception& error) {
    job.result.emplace(std::unexpected(ContextError{std::string("building the application context threw: ") + error.what(),
                                                    std::source_location::current()}));
  } catch (...) {
    job.result.emplace(std::unexpected(
        ContextError{"building the application context threw an unknown exception", std::source_location::current()}));
  }
  return nullptr;
}

}  // namespace

void set_fatal_error_hook(FatalErrorHook hook) { fatal_error_hook.store(hook ? hook : &ignore_fatal_error); }

std::expected<AppContext, std::string> run_context_thread(std::unique_ptr<shell::AssetSource> assets,
                                                          const BuiltInValues& values) {
  ContextJob job{.assets = std::move(assets), .values = &values, .result = std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread{};
  if (status == 0) status = pthread_create(&thread, &attributes, &run_job, &job);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    const std::string message = std::string("unable to create thread with 8MiB stack: ") + std::strerror(status);
    fatal_error_hook.load()(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    return std::unexpected(message);
  }
  pthread_join(thread, nullptr);

  if (!job.result || !*job.result) {
    const std::string message = job.result ? job.result->error().describe() : "the context thread returned nothing";
    fatal_error_hook.load()(message);
    std::fprintf(stderr, "thread '%s' failed: %s\n", kThreadName, message.c_str());
    std::fputs("the generated application context failed during creation\n", stderr);
    std::fflush(stderr);
    return std::unexpected(message);
  }
  return std::move(**job.result);
}

}  // namespace critterpal::app
