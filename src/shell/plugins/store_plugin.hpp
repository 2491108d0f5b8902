// The key-value store commands of the pages ("plugin:store|...").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/bridge/plugin.hpp"
#include "shell/plugins/key_value_store.hpp"
#include "shell/plugins/scoped_path.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

// load {path, defaults?, autoSave?} -> rid; get_store {path} -> rid or null; the rest take {rid, key?, value?}.
// A relative path lies in the application data folder; every path must pass the file scope.
class StorePlugin final : public Plugin {
 public:
  StorePlugin(std::shared_ptr<StoreRegistry> registry, std::shared_ptr<const ScopedPathResolver> paths,
              base::WorkerPool& pool);

  std::string_view name() const override { return "store"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  struct Resource {
    std::shared_ptr<KeyValueStore> store;
    nlohmann::json defaults;
    bool auto_save = false;
  };
  struct State {
    std::mutex mutex;
    std::uint64_t next_rid = 1;
    std::map<std::uint64_t, Resource> resources;
    std::map<std::pair<std::string, std::filesystem::path>, std::uint64_t> by_owner;  // (web view, file) -> rid
  };

  void load(const nlohmann::json& args, const CommandCaller& caller, ReplyFn reply);
  void get_store(const nlohmann::json& args, const CommandCaller& caller, ReplyFn reply);
  std::expected<Resource, std::string> resource(const nlohmann::json& args) const;
  void schedule_auto_save(const Resource& r);

  std::shared_ptr<StoreRegistry> registry_;
  std::shared_ptr<const ScopedPathResolver> paths_;
  base::WorkerPool& pool_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace critterpal::shell
