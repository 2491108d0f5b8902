/*
 * Carries out file commands from pages in two stages. On the caller's thread the command name is
 * looked up and its arguments are parsed into a self-contained request, and argument errors are
 * answered right there. A pool task then resolves the path against its optional base folder,
 * performs the operation through the beneath functions and sends the reply. Rename takes its own
 * route because it has two paths, each with its own base.
 */
#include "shell/plugins/fs_plugin.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <sodium.h>

#include "base/beneath.hpp"
#include "shell/plugins/plugin_args.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class FsCommand { Exists, ReadTextFile, ReadFile, Mkdir, WriteFile, Remove, Rename };

// A new command needs a row here, a case in run and, if it has options, a branch in parse_request.
// The array size must match the rows, or zero-filled ones would map an empty name to Exists.
constexpr std::array<std::pair<std::string_view, FsCommand>, 7> kCommands{{
    {"exists", FsCommand::Exists},
    {"read_text_file", FsCommand::ReadTextFile},
    {"read_file", FsCommand::ReadFile},
    {"mkdir", FsCommand::Mkdir},
    {"write_file", FsCommand::WriteFile},
    {"remove", FsCommand::Remove},
    {"rename", FsCommand::Rename},
}};

// What a command needs besides its path, checked before any disk work.
struct FsRequest {
  // Has no default value, so parse_request sets it before anything else.
  FsCommand command;
  bool recursive = false;
  bool append = false;
  bool base64 = false;  // read_file: reply one base64 text
  std::size_t max_bytes = kMaxPageFileBytes;  // reads: a larger file is refused unread
  // The content to write, already decoded; empty for the other commands.
  std::string bytes;
};

// The "maxBytes" option of a read: absent, or a whole number of bytes (at most the page file limit).
std::expected<std::size_t, std::string> max_bytes_option(const json& args) {
  const json* v = option_arg(args, "maxBytes");
  // An explicit null counts as absent.
  if (v == nullptr || v->is_null()) return kMaxPageFileBytes;
  // Negative and fractional numbers fail this test, so -1 and 1.5 are errors.
  if (!v->is_number_unsigned()) return std::unexpected("invalid argument 'maxBytes': expected a whole number of bytes");
  // A value above the limit is lowered to it without an error. The comparison is done in 64 bits,
  // before the result is narrowed to size_t.
  return std::min<std::uint64_t>(v->get<std::uint64_t>(), kMaxPageFileBytes);
}

// The "encoding" option: absent, or "base64".
std::expected<bool, std::string> base64_option(const json& args) {
  auto encoding = optional_string_option(args, "encoding");
  if (!encoding) return std::unexpected(encoding.error());
  if (!*encoding) return false;
  // An unknown encoding is an error, so a misspelt one does not silently fall back to plain bytes.
  if (**encoding != "base64") return std::unexpected("invalid argument 'encoding': expected \"base64\"");
  return true;
}

std::expected<std::string, std::string> from_base64(const std::string& text) {
  // Room for the largest possible result: 4 characters decode to at most 3 bytes and get 6, and
  // the extra 3 cover a rounded-down division. The real length is set after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, the decoder stops at the first character it cannot use and may
  // still return success. Comparing end with the end of the text is what rejects trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("invalid argument 'data': not base64 text");
  out.resize(length);
  return out;
}

std::string to_base64(std::string_view bytes) {
  // The encoded length includes a terminating NUL: 3 bytes need 4 characters plus 1, and the
  // resize below leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string failure(std::string_view what, const fs::path& path, std::errc err) {
  return std::string("failed to ") + std::string(what) + " " + path.string() + ": " +
         std::make_error_code(err).message();
}

// The bytes of a write: an array of byte values, or a text.
std::expected<std::string, std::string> data_bytes(const json& args) {
  const std::string invalid = "invalid argument 'data': expected an array of bytes or a string";
  // Must come before the lookup below, because indexing a const object with a missing key is
  // undefined in nlohmann::json.
  if (!args.contains("data")) return std::unexpected("missing argument 'data'");
  const json& data = args["data"];
  // A text is written as its UTF-8 bytes.
  if (data.is_string()) return data.get<std::string>();
  if (!data.is_array()) return std::unexpected(invalid);
  std::string out;
  out.reserve(data.size());
  for (const auto& b : data) {
    // Read as a wide integer before the range check, so 300 or -1 is refused and not cut down to a
    // byte. One bad element rejects the whole array.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return std::unexpected(invalid);
    out.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  return out;
}

// Looks only at the options its command uses, so a malformed maxBytes on mkdir, for example, goes
// unnoticed. Decoding the data also happens here, which means bad base64 is reported before any
// file is opened.
std::expected<FsRequest, std::string> parse_request(FsCommand command, const json& args) {
  FsRequest r;
  r.command = command;
  if (command == FsCommand::Mkdir || command == FsCommand::Remove) {
    auto recursive = bool_option(args, "recursive", false);
    if (!recursive) return std::unexpected(recursive.error());
    r.recursive = *recursive;
  }
  if (command == FsCommand::ReadTextFile || command == FsCommand::ReadFile) {
    auto max_bytes = max_bytes_option(args);
    if (!max_bytes) return std::unexpected(max_bytes.error());
    r.max_bytes = *max_bytes;
  }
  if (command == FsCommand::WriteFile || command == FsCommand::ReadFile) {
    auto base64 = base64_option(args);
    if (!base64) return std::unexpected(base64.error());
    r.base64 = *base64;
  }
  if (command == FsCommand::WriteFile) {
    auto append = bool_option(args, "append", false);
    if (!append) return std::unexpected(append.error());
    r.append = *append;
    // With base64 set the data must be text; an array of byte values is accepted only without it.
    if (r.base64) {
      if (!args.contains("data") || !args["data"].is_string())
        return std::unexpected("invalid argument 'data': expected base64 text");
      auto bytes = from_base64(args["data"].get_ref<const std::string&>());
      if (!bytes) return std::unexpected(bytes.error());
      r.bytes = std::move(*bytes);
    } else {
      auto bytes = data_bytes(args);
      if (!bytes) return std::unexpected(bytes.error());
      r.bytes = std::move(*bytes);
    }
  }
  return r;
}

std::expected<std::string, std::string> read_existing(const base::BeneathPath& path, std::size_t max_bytes) {
  auto bytes = base::read_beneath(path, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  // A missing file is not a failure for read_beneath, which returns an empty optional; for the
  // read commands it becomes an error here.
  if (!*bytes) return std::unexpected(failure("read", path.full(), std::errc::no_such_file_or_directory));
  return std::move(**bytes);
}

CommandReply done(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return json(nullptr);
}

// Runs on a worker with a path that is already resolved, and expects a request from parse_request.
CommandReply run(const FsRequest& request, const base::BeneathPath& path) {
  switch (request.command) {
    case FsCommand::Exists: {
      auto there = base::exists_beneath(path);
      if (!there) return std::unexpected(there.error());
      return json(*there);
    }
    case FsCommand::ReadTextFile: {
      auto raw = read_existing(path, request.max_bytes);
      if (!raw) return std::unexpected(raw.error());
      // Invalid UTF-8 is replaced first, because nlohmann::json by default throws when it
      // serializes a string that is not valid UTF-8. A byte order mark is valid and survives this
      // step, so it can be removed afterwards.
      std::string text = base::utf8_lossy(*raw);
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // as a UTF-8 decoder would
      return json(std::move(text));
    }
    case FsCommand::ReadFile: {
      auto raw = read_existing(path, request.max_bytes);
      if (!raw) return std::unexpected(raw.error());
      if (request.base64) return json(to_base64(*raw));
      json bytes = json::array();
      // Direct access to the underlying vector allows one reservation for the whole file.
      auto& array = bytes.get_ref<json::array_t&>();
      array.reserve(raw->size());
      // The unsigned loop variable keeps high bytes positive: the bytes 0x41 0xFF reply [65,255].
      for (unsigned char c : *raw) array.emplace_back(static_cast<std::uint64_t>(c));
      return bytes;
    }
    case FsCommand::Mkdir: return done(base::mkdir_beneath(path, request.recursive));
    case FsCommand::WriteFile: return done(base::write_beneath(path, request.bytes, request.append));
    case FsCommand::Remove: return done(base::remove_beneath(path, request.recursive));
    case FsCommand::Rename: break;  // two paths: run_rename
  }
  // Reached for Rename, which handle sends another way before run is called.
  return std::unexpected("unknown file command");
}

// The optional base folder named by `option`.
std::expected<std::optional<BaseDirectory>, std::string> base_option(const json& args, const char* option) {
  auto base_name = optional_string_option(args, option);
  if (!base_name) return std::unexpected(base_name.error());
  // No name given is a success with an empty optional; an unknown name is an error.
  if (!*base_name) return std::optional<BaseDirectory>{};
  auto parsed = parse_base_directory(**base_name);
  if (!parsed) return std::unexpected(parsed.error());
  return std::optional<BaseDirectory>(*parsed);
}

}  // namespace

FsPlugin::FsPlugin(std::shared_ptr<const ScopedPathResolver> paths, base::WorkerPool& pool)
    : paths_(std::move(paths)), pool_(pool) {}

bool FsPlugin::handle(std::string_view command, const json& args, const CommandCaller&, ReplyFn reply) {
  // Points into the constant table, so it stays valid after the loop.
  const FsCommand* which = nullptr;
  for (const auto& [text, value] : kCommands)
    if (text == command) which = &value;
  if (which == nullptr) return false;

  if (*which == FsCommand::Rename) {
    auto from = string_arg(args, "oldPath");
    if (!from) {
      reply(std::unexpected(from.error()));
      return true;
    }
    auto to = string_arg(args, "newPath");
    if (!to) {
      reply(std::unexpected(to.error()));
      return true;
    }
    auto from_base = base_option(args, "oldPathBaseDir");
    if (!from_base) {
      reply(std::unexpected(from_base.error()));
      return true;
    }
    auto to_base = base_option(args, "newPathBaseDir");
    if (!to_base) {
      reply(std::unexpected(to_base.error()));
      return true;
    }
    // Both bases are already checked, so the errors left for the worker come from resolving the
    // paths and from the rename itself.
    pool_.submit([paths = paths_, from = std::move(*from), to = std::move(*to), from_base = *from_base,
                  to_base = *to_base, reply = std::move(reply)] {
      auto a = paths->resolve_beneath(from, from_base);
      if (!a) return reply(std::unexpected(a.error()));
      auto b = paths->resolve_beneath(to, to_base);
      if (!b) return reply(std::unexpected(b.error()));
      // Both paths must share one root, since the rename works beneath a single folder; otherwise
      // the reply is an error and nothing is moved.
      if (a->root != b->root) return reply(std::unexpected("failed to rename " + a->full().string() + ": not one folder"));
      reply(done(base::rename_beneath(*a, *b)));
    });
    return true;
  }

  auto path = string_arg(args, "path");
  if (!path) {
    reply(std::unexpected(path.error()));
    return true;
  }
  auto base = base_option(args, "baseDir");
  if (!base) {
    reply(std::unexpected(base.error()));
    return true;
  }
  auto request = parse_request(*which, args);
  if (!request) {
    reply(std::unexpected(request.error()));
    return true;
  }
  // The task shares ownership of the resolver and owns its request, so it does not depend on the
  // plugin staying alive. The reply is moved last, after the branches above that may still use it.
  pool_.submit([paths = paths_, request = std::move(*request), arg = std::move(*path), base = *base,
                reply = std::move(reply)] {
    // Resolved and opened on the worker, beneath the scope folder, at the moment of use.
    auto target = paths->resolve_beneath(arg, base);
    if (!target) return reply(std::unexpected(target.error()));
    reply(run(request, *target));
  });
  return true;
}

}  // namespace critterpal::shell
