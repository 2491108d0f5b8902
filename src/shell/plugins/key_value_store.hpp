// A JSON object kept in one file, shared by every window and by the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/beneath.hpp"

namespace critterpal::shell {

// What a store does with a file it cannot load (not JSON, nested too deep, over the cap, a link, no regular
// file, a file with other hard links): refuse it and keep it as it is, or move it aside as
// "<name>.bad-<milliseconds>" (a rename beneath its folder, never through a link) and start empty.
struct BrokenFilePolicy {
  bool set_aside = false;
  std::vector<std::filesystem::path> kept;  // refused and kept even when others are set aside
};

// All methods are thread-safe. Disk work happens only in load(), reload() and save(); callers that must not
// block run those on a worker.
class KeyValueStore {
 public:
  explicit KeyValueStore(std::filesystem::path file);
  // A store whose file is found afresh beneath `where.root` at every load, reload and save.
  explicit KeyValueStore(base::BeneathPath where, bool set_aside_broken = false);
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Reads the file the first time only (a missing file is an empty store). A broken file is an error and
  // stays untouched, the store then stays unloaded and the next load tries again; unless broken files are
  // set aside, when it is moved aside (one warning in the log) and the store starts empty.
  std::expected<void, std::string> load();
  // Reads the file again, replacing what is held; on error nothing changes.
  std::expected<void, std::string> reload();
  bool loaded() const;

  std::optional<nlohmann::json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  // False (nothing changed) for a value nested deeper than kMaxJsonDepth.
  bool set(const std::string& key, nlohmann::json value);
  // True when the key was there.
  bool erase(const std::string& key);
  void clear();
  // Sets every key of `defaults` that the store lacks; keys it holds keep their values.
  void fill_missing(const nlohmann::json& defaults);
  // Replaces everything with `defaults` (an object, or nothing for an empty store).
  void reset(const nlohmann::json& defaults);
  std::vector<std::string> keys() const;
  nlohmann::json values() const;
  nlohmann::json entries() const;  // [[key, value], ...] in key order
  std::size_t length() const;
  nlohmann::json snapshot() const;

  // Writes the whole object beside the file and renames it over; creates missing folders. Two saves never
  // interleave, and the later save always writes content at least as new as the earlier one. Content over
  // kMaxStoredFileBytes is refused and the file stays as it was.
  std::expected<void, std::string> save();

  // For coalescing automatic saves: true for the caller that should schedule one.
  bool claim_pending_save() { return !save_pending_.exchange(true); }
  void release_pending_save() { save_pending_.store(false); }

 private:
  std::expected<nlohmann::json, base::ReadFailure> read_file() const;
  // Moves the file aside under a name no other file has; the new name.
  std::expected<std::string, std::string> set_aside() const;

  base::BeneathPath where_;
  bool set_aside_broken_ = false;
  std::filesystem::path file_;
  mutable std::mutex state_mutex_;  // guards data_ and loaded_
  std::mutex file_mutex_;           // one writer or reader of the file at a time
  nlohmann::json data_ = nlohmann::json::object();
  bool loaded_ = false;
  std::atomic<bool> save_pending_{false};
};

// One store object per resolved file path, for the whole process.
class StoreRegistry {
 public:
  explicit StoreRegistry(BrokenFilePolicy broken = {});

  // The shared store for `file`, loaded (see KeyValueStore::load). Paths that resolve to the same file
  // (links, dots) give the same object. Does disk work on the calling thread.
  std::expected<std::shared_ptr<KeyValueStore>, std::string> open(const std::filesystem::path& file);
  // The same for a file beneath a scope folder: the first opener's root is kept for the store's disk work.
  std::expected<std::shared_ptr<KeyValueStore>, std::string> open(const base::BeneathPath& where);
  // The store object without loading it.
  std::shared_ptr<KeyValueStore> handle(const std::filesystem::path& file);
  std::shared_ptr<KeyValueStore> handle(const base::BeneathPath& where);
  // The store for `file` when one was opened already, else nothing.
  std::shared_ptr<KeyValueStore> find(const std::filesystem::path& file) const;

 private:
  BrokenFilePolicy broken_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

}  // namespace critterpal::shell
