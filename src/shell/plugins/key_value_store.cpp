#include "shell/plugins/key_value_store.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json_input.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;
using nlohmann::json;

std::string store_file_text(const json& object) {
  return object.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path c = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : c;
}

std::string_view without_byte_order_marks(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path file) : where_(base::beside(file)), file_(std::move(file)) {}

KeyValueStore::KeyValueStore(base::BeneathPath where) : where_(std::move(where)), file_(where_.full()) {}

std::expected<json, std::string> KeyValueStore::read_file() const {
  auto bytes = base::read_beneath(where_, base::kMaxStoredFileBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return json::object();
  auto strict = base::parse_strict_json(without_byte_order_marks(**bytes));
  if (!strict) return std::unexpected("failed to parse store file " + file_.string() + ": " + strict.error());
  json parsed = std::move(*strict);
  if (!parsed.is_object())
    return std::unexpected("failed to parse store file " + file_.string() + ": not a JSON object");
  return parsed;
}

std::expected<void, std::string> KeyValueStore::load() {
  std::lock_guard file_lock(file_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (loaded_) return {};
  }
  auto content = read_file();
  if (!content) return std::unexpected(content.error());
  std::lock_guard lock(state_mutex_);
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
  if (!content) return std::unexpected(content.error());
  std::lock_guard lock(state_mutex_);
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

void KeyValueStore::clear() {
  std::lock_guard lock(state_mutex_);
  data_ = json::object();
}

void KeyValueStore::fill_missing(const json& defaults) {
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
  std::string text = store_file_text(snapshot());
  if (text.size() > base::kMaxStoredFileBytes)
    return std::unexpected("store " + file_.string() + " would exceed " + std::to_string(base::kMaxStoredFileBytes) +
                           " bytes; not saved");
  std::error_code ec;
  fs::create_directories(where_.root, ec);  // the scope folder itself is ours to create
  if (ec) return std::unexpected("failed to create " + where_.root.string() + ": " + ec.message());
  if (auto made = base::mkdir_beneath(base::BeneathPath{where_.root, where_.rest.parent_path()}, true); !made)
    return std::unexpected(made.error());
  return base::write_beneath(where_, text);
}

std::shared_ptr<KeyValueStore> StoreRegistry::handle(const fs::path& file) { return handle(base::beside(resolved(file))); }

std::shared_ptr<KeyValueStore> StoreRegistry::handle(const base::BeneathPath& where) {
  fs::path key = resolved(where.full());
  std::lock_guard lock(mutex_);
  auto& slot = stores_[key];
  if (!slot) slot = std::make_shared<KeyValueStore>(where);
  return slot;
}

std::shared_ptr<KeyValueStore> StoreRegistry::find(const fs::path& file) const {
  fs::path key = resolved(file);
  std::lock_guard lock(mutex_);
  auto it = stores_.find(key);
  return it == stores_.end() ? nullptr : it->second;
}

std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(const fs::path& file) {
  return open(base::beside(resolved(file)));
}

std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(const base::BeneathPath& where) {
  auto store = handle(where);
  auto loaded = store->load();
  if (!loaded) return std::unexpected(loaded.error());
  return store;
}

}  // namespace critterpal::shell
