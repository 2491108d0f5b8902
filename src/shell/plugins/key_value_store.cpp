/*
 * Holds a JSON object in memory for each store file and hands out one shared object per resolved
 * path. StoreRegistry finds or makes the object, load() or reload() fills data_ from disk, the
 * accessors work on that memory alone, and save() writes a snapshot back. Disk work runs under
 * file_mutex_ and memory access under state_mutex_. Where both are needed, file_mutex_ is taken
 * first; the opposite order could deadlock. save() refuses until a load or reload has succeeded.
 */
#include "shell/plugins/key_value_store.hpp"

#include <chrono>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/atomic_file.hpp"
#include "base/json_input.hpp"
#include "base/store_text.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The folder made canonical and the file's own name as written: a link at that name is the store's to
// refuse or set aside, never the way to another file.
fs::path resolved(const fs::path& p) {
  // "/a/./b/../s.json" becomes "/a/s.json" before links in the folder are followed. The folder
  // need not exist yet, since weakly_canonical resolves the part that does and keeps the rest.
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  abs = abs.lexically_normal();
  // A path ending in a slash has no name to hold back, so it returns here with its links
  // unresolved.
  if (!abs.has_filename()) return abs;
  fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
  return (ec ? abs.parent_path() : folder) / abs.filename();
}

}  // namespace

// where_ is declared before file_, so beside() reads the path before the move empties it. Swapping
// the two members would break this.
KeyValueStore::KeyValueStore(fs::path file) : where_(base::beside(file)), file_(std::move(file)) {}

// file_ is built from the member where_, because the parameter has already been moved from.
KeyValueStore::KeyValueStore(base::BeneathPath where, bool set_aside_broken)
    : where_(std::move(where)), set_aside_broken_(set_aside_broken), file_(where_.full()) {}

std::expected<json, base::ReadFailure> KeyValueStore::read_file() const {
  auto bytes = base::read_regular_beneath(where_, base::kMaxStoredFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  // A read that succeeds without content means the file is missing, which counts as an empty store
  // and not as an error.
  if (!*bytes) return json::object();
  // The true marks the content as unusable, the one kind of failure that lets load() move the file
  // aside.
  auto broken = [&](const std::string& why) {
    return std::unexpected(base::ReadFailure{true, "failed to parse store file " + file_.string() + ": " + why});
  };
  auto strict = base::parse_strict_json(base::without_byte_order_marks(**bytes));
  if (!strict) return broken(strict.error());
  json parsed = std::move(*strict);
  if (!parsed.is_object()) return broken("not a JSON object");
  return parsed;
}

std::expected<std::string, std::string> KeyValueStore::set_aside() const { return base::move_aside_beneath(where_); }

// Holding the file lock throughout makes a second caller wait for the first read and then find
// loaded_ set, so the file is read once.
std::expected<void, std::string> KeyValueStore::load() {
  std::lock_guard file_lock(file_mutex_);
  {
    // The state lock ends with this block, so get() and set() are not held up while the file is
    // read.
    std::lock_guard lock(state_mutex_);
    if (loaded_) return {};
  }
  auto content = read_file();
  if (!content) {
    // Other read failures are returned even when setting aside is allowed, since they don't show
    // that the content is bad.
    if (!set_aside_broken_ || !content.error().unusable) return std::unexpected(content.error().text);
    auto aside = set_aside();
    if (!aside) return std::unexpected(content.error().text + "; setting it aside failed: " + aside.error());
    spdlog::warn("{}; kept as {}, the store starts empty", content.error().text, *aside);
    content = json::object();
  }
  std::lock_guard lock(state_mutex_);
  // With {"a":1,"b":2} in the file and {"a":5} set earlier in memory, the store ends up holding
  // {"a":5,"b":2}.
  if (!loaded_) {
    // Keys set before the first load (host code) stay on top of what the file holds.
    for (auto& [k, v] : data_.items()) (*content)[k] = v;
    data_ = std::move(*content);
    loaded_ = true;
  }
  return {};
}

std::expected<void, std::string> KeyValueStore::reload() {
  std::lock_guard file_lock(file_mutex_);
  auto content = read_file();
  if (!content) return std::unexpected(content.error().text);
  std::lock_guard lock(state_mutex_);
  // Unlike load(), this drops keys set in memory but not yet saved, and an unusable file is
  // reported without being moved aside.
  data_ = std::move(*content);
  loaded_ = true;
  return {};
}

bool KeyValueStore::loaded() const {
  std::lock_guard lock(state_mutex_);
  return loaded_;
}

std::optional<json> KeyValueStore::get(const std::string& key) const {
  std::lock_guard lock(state_mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  // The value is copied out while the lock is held; a reference could dangle after another
  // thread's set() or erase().
  return *it;
}

bool KeyValueStore::has(const std::string& key) const {
  std::lock_guard lock(state_mutex_);
  return data_.contains(key);
}

bool KeyValueStore::set(const std::string& key, json value) {
  // The file nests the value one level deeper, under its key.
  if (base::value_depth(value) + 1 > base::kMaxJsonDepth) return false;
  std::lock_guard lock(state_mutex_);
  data_[key] = std::move(value);
  return true;
}

bool KeyValueStore::erase(const std::string& key) {
  std::lock_guard lock(state_mutex_);
  return data_.erase(key) > 0;
}

// loaded_ is left alone, so a save() after clearing a loaded store writes an empty object over the
// file.
void KeyValueStore::clear() {
  std::lock_guard lock(state_mutex_);
  data_ = json::object();
}

void KeyValueStore::fill_missing(const json& defaults) {
  // items() also walks arrays, with "0", "1" and so on as keys, so anything but an object is
  // turned away first.
  if (!defaults.is_object()) return;
  std::lock_guard lock(state_mutex_);
  for (auto& [k, v] : defaults.items())
    if (!data_.contains(k)) data_[k] = v;
}

void KeyValueStore::reset(const json& defaults) {
  std::lock_guard lock(state_mutex_);
  data_ = defaults.is_object() ? defaults : json::object();
}

std::vector<std::string> KeyValueStore::keys() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : data_.items()) out.push_back(k);
  return out;
}

json KeyValueStore::values() const {
  std::lock_guard lock(state_mutex_);
  json out = json::array();
  for (auto& [k, v] : data_.items()) out.push_back(v);
  return out;
}

json KeyValueStore::entries() const {
  std::lock_guard lock(state_mutex_);
  json out = json::array();
  for (auto& [k, v] : data_.items()) out.push_back(json::array({k, v}));
  return out;
}

std::size_t KeyValueStore::length() const {
  std::lock_guard lock(state_mutex_);
  return data_.size();
}

json KeyValueStore::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return data_;
}

std::expected<void, std::string> KeyValueStore::save() {
  // The snapshot is taken under the file lock, so saves land on disk in the order their content was taken.
  std::lock_guard file_lock(file_mutex_);
  // An unloaded store may stand for a broken file, which must never be replaced.
  if (!loaded()) return std::unexpected("store " + file_.string() + " is not loaded");
  // The text is built and measured before any folder is made, so an oversized store leaves the
  // disk untouched.
  std::string text = base::store_file_text(snapshot());
  if (text.size() > base::kMaxStoredFileBytes)
    return std::unexpected("store " + file_.string() + " would exceed " + std::to_string(base::kMaxStoredFileBytes) +
                           " bytes; not saved");
  std::error_code ec;
  fs::create_directories(where_.root, ec);  // the scope folder itself is ours to create
  if (ec) return std::unexpected("failed to create " + where_.root.string() + ": " + ec.message());
  // Folders between the root and the file are made beneath the root: for a rest of "a/b/s.json"
  // that is "a/b".
  if (auto made = base::mkdir_beneath(base::BeneathPath{where_.root, where_.rest.parent_path()}, true); !made)
    return std::unexpected(made.error());
  return base::write_beneath(where_, text);
}

// Resolving first gives the store a canonical folder for its disk work as well as for its key.
std::shared_ptr<KeyValueStore> StoreRegistry::handle(const fs::path& file) { return handle(base::beside(resolved(file))); }

StoreRegistry::StoreRegistry(BrokenFilePolicy broken) : broken_(std::move(broken)) {}

std::shared_ptr<KeyValueStore> StoreRegistry::handle(const base::BeneathPath& where) {
  fs::path key = resolved(where.full());
  // A kept path switches setting aside off for its own store only. The paths are resolved before
  // the registry lock is taken, so slow disk lookups don't block other callers.
  bool set_aside = broken_.set_aside;
  // Resolved now, as the key is: a folder on the way may have been made or linked since the start.
  for (const auto& kept : broken_.kept) set_aside = set_aside && resolved(kept) != key;
  std::lock_guard lock(mutex_);
  // The first caller's location and policy stay with the store; later callers with the same key
  // get that object whatever they pass.
  auto& slot = stores_[key];
  if (!slot) slot = std::make_shared<KeyValueStore>(where, set_aside);
  return slot;
}

// Looks the key up without operator[], so asking for an unknown file adds no empty slot.
std::shared_ptr<KeyValueStore> StoreRegistry::find(const fs::path& file) const {
  fs::path key = resolved(file);
  std::lock_guard lock(mutex_);
  auto it = stores_.find(key);
  return it == stores_.end() ? nullptr : it->second;
}

std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(const fs::path& file) {
  return open(base::beside(resolved(file)));
}

// When loading fails the store stays registered, so the next open() retries on the same object,
// including any keys set on it meanwhile.
std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(const base::BeneathPath& where) {
  auto store = handle(where);
  auto loaded = store->load();
  if (!loaded) return std::unexpected(loaded.error());
  return store;
}

}  // namespace critterpal::shell
