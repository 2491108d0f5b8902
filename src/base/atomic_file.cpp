#include "base/atomic_file.hpp"

#include "base/beneath.hpp"

namespace critterpal::base {
namespace fs = std::filesystem;

std::expected<std::optional<std::string>, std::string> read_file_if_present(const fs::path& path,
                                                                            std::size_t max_bytes) {
  return read_beneath(beside(path), max_bytes);
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
  // A dot name keeps the half-written file out of every page-visible listing and scope.
  return write_beneath(beside(path), bytes);
}

}  // namespace critterpal::base
