/*
 * Serves the pages' store commands. load and get_store turn a path into a resource id, and the
 * other commands look that id up in the state and work on the store behind it. Path resolving,
 * opening, saving and reloading run on the worker pool and reply from there, while commands on
 * entries reply on the calling thread. The pool tasks capture shared pointers to the registry,
 * resolver, state or store instead of the plugin, so they do not depend on its lifetime. The
 * state's mutex guards the id tables.
 */
#include "shell/plugins/store_plugin.hpp"

#include <spdlog/spdlog.h>

#include "shell/plugins/plugin_args.hpp"

namespace critterpal::shell {
using nlohmann::json;

namespace {

// Missing or null means off, and a number means on, even 0. Other types, such as the text "true",
// mean off.
bool auto_save_flag(const json& args) {
  const json* v = option_arg(args, "autoSave");
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  return v->is_number();  // a delay: saving follows promptly here, whatever the number
}

}  // namespace

StorePlugin::StorePlugin(std::shared_ptr<StoreRegistry> registry, std::shared_ptr<const ScopedPathResolver> paths,
                         base::WorkerPool& pool)
    : registry_(std::move(registry)), paths_(std::move(paths)), pool_(pool) {}

// Returns a copy, so the lock is held only for the lookup and the copied pointer keeps the store
// alive while the command runs.
std::expected<StorePlugin::Resource, std::string> StorePlugin::resource(const json& args) const {
  const json* rid = args.is_object() && args.contains("rid") ? &args["rid"] : nullptr;
  if (rid == nullptr) return std::unexpected("missing argument 'rid'");
  // The sign is tested before the unsigned read below, where -1 would turn into a huge id. A
  // fraction such as 1.0 is refused too.
  if (!rid->is_number_integer() || rid->get<std::int64_t>() < 0)
    return std::unexpected("invalid argument 'rid': expected a resource id");
  auto id = rid->get<std::uint64_t>();
  std::lock_guard lock(state_->mutex);
  auto it = state_->resources.find(id);
  if (it == state_->resources.end()) return std::unexpected("unknown store resource id " + std::to_string(id));
  return it->second;
}

void StorePlugin::schedule_auto_save(const Resource& r) {
  // The flag is tested first, so a resource without automatic saving never takes the claim. When
  // the claim is refused, no second task is queued.
  if (!r.auto_save || !r.store->claim_pending_save()) return;
  pool_.submit([store = r.store] {
    store->release_pending_save();  // changes made while this save runs schedule the next one
    if (auto saved = store->save(); !saved) spdlog::warn("automatic store save failed: {}", saved.error());
  });
}

void StorePlugin::load(const json& args, const CommandCaller& caller, ReplyFn reply) {
  auto path = string_arg(args, "path");
  if (!path) return reply(std::unexpected(path.error()));
  const json* defaults = option_arg(args, "defaults");
  if (defaults != nullptr && !defaults->is_null() && !defaults->is_object())
    return reply(std::unexpected("invalid argument 'defaults': expected an object"));
  Resource res;
  res.defaults = (defaults && defaults->is_object()) ? *defaults : json::object();
  res.auto_save = auto_save_flag(args);
  pool_.submit([registry = registry_, paths = paths_, state = state_, owner = caller.webview_label,
                arg = std::move(*path), res = std::move(res), reply = std::move(reply)]() mutable {
    // A link at the store's own name is set aside or refused by the store, never followed to judge its scope.
    auto file = paths->resolve_name_beneath(arg, BaseDirectory::AppData);
    if (!file) return reply(std::unexpected(file.error()));
    auto store = registry->open(*file);
    if (!store) return reply(std::unexpected(store.error()));
    (*store)->fill_missing(res.defaults);
    res.store = *store;
    std::uint64_t rid;
    {
      std::lock_guard lock(state->mutex);
      // The key uses the file the store itself reports, and get_store builds its key the same way.
      // It must be built before `res` is moved from below.
      auto key = std::make_pair(owner, res.store->file());
      auto found = state->by_owner.find(key);
      // Loading the same file again from the same web view keeps its id: file A gets 1, file B
      // gets 2, A again gets 1. The resource under that id is still replaced, so the latest
      // defaults and autoSave count.
      rid = found != state->by_owner.end() ? found->second : state->next_rid++;
      state->by_owner[key] = rid;
      state->resources[rid] = std::move(res);
    }
    reply(json(rid));
  });
}

void StorePlugin::get_store(const json& args, const CommandCaller& caller, ReplyFn reply) {
  auto path = string_arg(args, "path");
  if (!path) return reply(std::unexpected(path.error()));
  pool_.submit([registry = registry_, paths = paths_, state = state_, owner = caller.webview_label,
                arg = std::move(*path), reply = std::move(reply)] {
    auto file = paths->resolve_name_beneath(arg, BaseDirectory::AppData);
    if (!file) return reply(std::unexpected(file.error()));
    // Looks only among the registry's stores and does not open one, so asking for a file has no
    // side effect on it.
    auto store = registry->find(file->full());
    std::lock_guard lock(state->mutex);
    // Ids belong to a web view: a store that only another web view has loaded gives null here.
    auto found = store ? state->by_owner.find({owner, store->file()}) : state->by_owner.end();
    reply(found == state->by_owner.end() ? json(nullptr) : json(found->second));
  });
}

// False means the command is not one of this plugin's and `reply` was not used. True means it was
// answered, possibly with an error, or will be from the pool.
bool StorePlugin::handle(std::string_view command, const json& args, const CommandCaller& caller, ReplyFn reply) {
  if (command == "load") {
    load(args, caller, std::move(reply));
    return true;
  }
  if (command == "get_store") {
    get_store(args, caller, std::move(reply));
    return true;
  }

  static constexpr std::string_view kResourceCommands[] = {"get",   "has",   "set",     "delete", "clear",  "reset",
                                                           "keys",  "values", "entries", "length", "reload", "save"};
  bool known = false;
  for (auto c : kResourceCommands) known = known || c == command;
  // Decided before the id is looked up, so an unknown command is not answered with a complaint
  // about 'rid'.
  if (!known) return false;

  auto res = resource(args);
  if (!res) {
    reply(std::unexpected(res.error()));
    return true;
  }
  auto& store = *res->store;

  if (command == "save" || command == "reload") {
    bool save = command == "save";
    // The task takes its own pointer to the store, because `res` is gone once this function
    // returns.
    pool_.submit([store = res->store, save, reply = std::move(reply)] {
      auto done = save ? store->save() : store->reload();
      reply(done ? CommandReply(json(nullptr)) : CommandReply(std::unexpected(done.error())));
    });
    return true;
  }
  if (command == "keys") {
    reply(json(store.keys()));
    return true;
  }
  if (command == "values") {
    reply(store.values());
    return true;
  }
  if (command == "entries") {
    reply(store.entries());
    return true;
  }
  if (command == "length") {
    reply(json(store.length()));
    return true;
  }
  if (command == "clear" || command == "reset") {
    if (command == "clear") store.clear();
    else store.reset(res->defaults);
    schedule_auto_save(*res);
    reply(json(nullptr));
    return true;
  }

  auto key = string_arg(args, "key");
  if (!key) {
    reply(std::unexpected(key.error()));
    return true;
  }
  if (command == "get") {
    // A missing key and a stored null both reply null; "has" tells them apart.
    reply(store.get(*key).value_or(json(nullptr)));
    return true;
  }
  if (command == "has") {
    reply(json(store.has(*key)));
    return true;
  }
  if (command == "delete") {
    bool existed = store.erase(*key);
    // Removing a key that was not there changes nothing, so it queues no save.
    if (existed) schedule_auto_save(*res);
    reply(json(existed));
    return true;
  }
  // set
  if (!args.contains("value")) {
    reply(std::unexpected("missing argument 'value'"));
    return true;
  }
  // `args` is const, and indexing a const json object with a missing key is undefined, so the
  // check above must stay before this.
  if (!store.set(*key, args["value"])) {
    reply(std::unexpected("invalid argument 'value': nested too deeply"));
    return true;
  }
  schedule_auto_save(*res);
  reply(json(nullptr));
  return true;
}

}  // namespace critterpal::shell
