/*
 * Both parsers run scan() over the raw text first, so nesting beyond the limit is refused before
 * the library builds a value. The strict one then parses scan's repaired copy if there is one,
 * else the text itself, and walks the result for numbers that are not finite. The other feeds the
 * text to UniqueKeyParser, which builds the tree from the library's events and stops at a repeated
 * key. What goes wrong comes back as text in std::expected.
 */
#include "base/json_input.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "base/url_text.hpp"

namespace critterpal::base {
using nlohmann::json;

namespace {

// The code unit of a "\uXXXX" escape starting at `at` (the backslash), or -1.
long escape_unit(std::string_view text, std::size_t at) {
  // The length is checked before any indexing, so a caller may pass a position at or past the end
  // of the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int h = hex_digit_value(text[i]);
    if (h < 0) return -1;
    // Four digits fold into one number: 00e9 gives 14 * 16 + 9 = 233.
    unit = unit * 16 + h;
  }
  return unit;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct Scan {
  std::size_t depth = 0;
  bool repaired = false;
  std::string text;  // only filled when a surrogate was repaired
};

// One pass: the nesting depth, and lone surrogate escapes replaced by "\ufffd".
Scan scan(std::string_view text, std::size_t stop_beyond) {
  Scan s;
  std::size_t depth = 0, copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        if (text[i + 1] != 'u') {
          ++i;
          continue;
        }
        long unit = escape_unit(text, i);
        if (unit < 0) continue;  // left for the parser to refuse
        bool lone = false;
        if (is_high(unit)) {
          // The second half of a pair must follow directly, six characters on. A missing or
          // malformed escape gives -1, which is_low refuses, so the first half then counts as
          // lone.
          long next = escape_unit(text, i + 6);
          if (is_low(next)) {
            // A pair is twelve characters long; the loop's own ++i adds the last one.
            i += 11;
            continue;
          }
          lone = true;
        } else if (is_low(unit)) {
          lone = true;
        }
        if (lone) {
          // Copies the stretch untouched since the previous repair, then the replacement. `copied`
          // marks where the next stretch begins, so text without repairs is never copied.
          s.text.append(text.substr(copied, i - copied)).append("\\ufffd");
          copied = i + 6;
          s.repaired = true;
        }
        i += 5;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > s.depth) s.depth = depth;
      // On this early return the tail has not been appended to s.text, so a caller must check the
      // depth before using that text.
      if (s.depth > stop_beyond) return s;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard on `depth` keeps an unmatched closing bracket from wrapping the unsigned
      // counter; such text is left for the parser to refuse.
      --depth;
    }
  }
  if (s.repaired) s.text.append(text.substr(copied));
  return s;
}

// Recursive, so it is called only on a value whose text has passed depth_error.
bool all_finite(const json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& item : v)
      if (!all_finite(item)) return false;
  return true;
}

// Every parser here refuses text nested deeper than `max_depth`, with the same words.
std::optional<std::string> depth_error(const Scan& s, std::size_t max_depth) {
  // The limit itself is allowed: with 128, depth 128 passes and 129 is refused.
  if (s.depth <= max_depth) return std::nullopt;
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

// Builds the parsed value itself so that every object's keys can be checked as they are read.
class UniqueKeyParser final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return add(json(nullptr)); }
  bool boolean(bool value) override { return add(json(value)); }
  bool number_integer(number_integer_t value) override { return add(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
  bool string(string_t& value) override { return add(json(std::move(value))); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    open(json::object());
    // One key set per open object. Arrays add none, so keys_.back() belongs to the innermost
    // object even after an array inside it has closed.
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    // Returning false makes the library stop parsing, so the first repeated key is the one
    // reported.
    if (!keys_.back().insert(key).second) {
      error_ = "duplicate field `" + key + "`";
      return false;
    }
    pending_key_ = key;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open(json::array());
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  // Callable only on an expiring parser, because it moves the finished tree out.
  std::expected<json, std::string> result() && {
    if (error_) return std::unexpected(*error_);
    return std::move(root_);
  }

 private:
  // Stores a value in the innermost open container, or as the root, and returns its address. The
  // pointers in open_ stay valid because only the innermost container grows: its ancestors, whose
  // elements could otherwise move, get nothing new until it has closed.
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // One pending key is enough for nested objects, since a container takes its slot when it
    // opens. In {"a":{"b":1}} the inner object is already stored under "a" when "b" replaces the
    // pending key.
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  void open(json container) { open_.push_back(place(std::move(container))); }

  json root_;
  std::vector<json*> open_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
  std::optional<std::string> error_;
};

}  // namespace

// The largest size_t as the stopping depth means the whole text is counted.
std::size_t json_nesting_depth(std::string_view text) { return scan(text, static_cast<std::size_t>(-1)).depth; }

std::string_view without_byte_order_marks(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

std::expected<json, std::string> parse_strict_json(std::string_view text, std::size_t max_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("text begins with a byte-order mark");
  // The library's parser stops at a NUL byte and would take what comes before it for the whole text.
  if (text.find('\0') != std::string_view::npos) return std::unexpected("text holds a NUL byte");
  Scan s = scan(text, max_depth);
  if (auto error = depth_error(s, max_depth)) return std::unexpected(std::move(*error));
  // May point into s.text, so `s` has to outlive the parse.
  std::string_view source = s.repaired ? std::string_view(s.text) : text;
  json value;
  // The library reports its parser's message only as an exception; it ends here as a value.
  try {
    value = json::parse(source);
  } catch (const json::exception& e) {
    return std::unexpected(std::string("not valid JSON: ") + e.what());
  }
  if (!all_finite(value)) return std::unexpected("a number beyond the range of a double");
  return value;
}

std::expected<json, std::string> parse_json_unique_keys(std::string_view text, std::size_t max_depth) {
  // Only the depth is used here; repaired text is dropped, so a lone surrogate escape reaches the
  // library as written.
  if (auto error = depth_error(scan(text, max_depth), max_depth)) return std::unexpected(std::move(*error));
  UniqueKeyParser parser;
  // The last argument demands that nothing follows the value. Failure is read from the parser's
  // error_, not from the return value.
  json::sax_parse(text.begin(), text.end(), &parser, nlohmann::detail::input_format_t::json, true);
  return std::move(parser).result();
}

// A scalar has depth 0, [] has 1 and [[1]] has 2. The result never exceeds `limit`: [[[1]]] with
// limit 2 gives 2, so a caller that must tell "too deep" passes one more than it allows.
std::size_t value_depth(const json& value, std::size_t limit) {
  if (!value.is_structured() || limit == 0) return 0;
  std::size_t deepest = 0;
  for (const auto& item : value) {
    deepest = std::max(deepest, value_depth(item, limit - 1));
    if (deepest + 1 >= limit) break;
  }
  return deepest + 1;
}

}  // namespace critterpal::base
