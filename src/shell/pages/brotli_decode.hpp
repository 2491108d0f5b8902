// Decoding of one whole brotli stream (RFC 7932), as the asset table stores each file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "shell/pages/asset_source.hpp"

namespace critterpal::shell {

// The decoded bytes of a stream that decodes to exactly `decoded_size` bytes, in one call into a buffer of
// that size; nothing for a corrupt, truncated, overlong or differently sized stream or trailing bytes.
std::optional<Bytes> decode_brotli_stream(std::span<const std::uint8_t> stream, std::size_t decoded_size);

}  // namespace critterpal::shell
