// Whole-file reads and writes; a write goes to a temporary file beside the target and is renamed over it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace critterpal::base {

// The most one stored file of the program (settings, a store, a marker) may hold.
inline constexpr std::size_t kMaxStoredFileBytes = 4u << 20;

// The file's bytes; nothing when it does not exist; an error text for any other failure. Only a regular
// file is read (never through a link at its name, never blocking on a FIFO), and at most `max_bytes`.
std::expected<std::optional<std::string>, std::string> read_file_if_present(const std::filesystem::path& path,
                                                                            std::size_t max_bytes = kMaxStoredFileBytes);

// Readers see either the old content or the new one, never a mix. The folder must exist. A link at the
// name is replaced, never written through.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace critterpal::base
