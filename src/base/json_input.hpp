// JSON text from outside (page requests, stored and built-in files) parsed with fixed limits before any recursion.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace critterpal::base {

// Arrays and objects nested deeper than this are refused; every walk over a value stays shallow.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The deepest nesting of arrays and objects in `text`, counted without parsing (strings skipped).
std::size_t json_nesting_depth(std::string_view text);

// `text` without the byte-order marks in front of it, any number of them: the one rule of every reader of the
// program's stored files, host and pages alike.
std::string_view without_byte_order_marks(std::string_view text);

// Exactly one JSON value and nothing else (no byte-order mark, no trailing bytes), nested at most
// `max_depth`, numbers within double range. Lone UTF-16 surrogate escapes become U+FFFD, as a page
// would show them. The error text says what was wrong, for the log.
std::expected<nlohmann::json, std::string> parse_strict_json(std::string_view text,
                                                             std::size_t max_depth = kMaxJsonDepth);

// One JSON value as the library's parser reads it, nested at most `max_depth`, refusing any object
// that names one key twice (which a plain parse would hide).
std::expected<nlohmann::json, std::string> parse_json_unique_keys(std::string_view text,
                                                                  std::size_t max_depth = kMaxJsonDepth);

// The member `name` of `object`; null when it is missing or `object` is not an object.
inline const nlohmann::json* json_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The nesting depth of a parsed value; stops counting beyond `limit`.
std::size_t value_depth(const nlohmann::json& value, std::size_t limit = kMaxJsonDepth + 1);

}  // namespace critterpal::base
