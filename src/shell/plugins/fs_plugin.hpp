// Scoped file access for the pages ("plugin:fs|...").
#pragma once

#include <memory>

#include "shell/bridge/plugin.hpp"
#include "shell/plugins/scoped_path.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

// Each command takes {path, options?: {baseDir?, recursive?}}. write_file also takes {data, options?:
// {encoding?: "base64", append?}}: data is byte values, a text, or with encoding "base64" the bytes in
// base64. read_file replies byte values, or with {options: {encoding: "base64"}} one base64 text;
// read_text_file replies UTF-8 text; both reads take {options: {maxBytes?}} and refuse a larger file unread. rename takes {oldPath, newPath, options?: {oldPathBaseDir?,
// newPathBaseDir?}}. Every path is opened beneath its scope folder without crossing a link; all disk
// work runs on the worker pool.
// The largest file a page reads or writes through these commands (real 3D models fit).
inline constexpr std::size_t kMaxPageFileBytes = 256u << 20;

class FsPlugin final : public Plugin {
 public:
  FsPlugin(std::shared_ptr<const ScopedPathResolver> paths, base::WorkerPool& pool);

  std::string_view name() const override { return "fs"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  std::shared_ptr<const ScopedPathResolver> paths_;
  base::WorkerPool& pool_;
};

}  // namespace critterpal::shell
