/*
 * Decodes one brotli stream held in memory, with the output size known beforehand.
 */
#include "shell/pages/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace critterpal::shell {

namespace {
// Lets unique_ptr free the decoder state on every return below, the failing ones included.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

std::optional<Bytes> decode_brotli_stream(std::span<const std::uint8_t> stream, std::size_t decoded_size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  Bytes out(decoded_size);
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_out = out.size();
  std::uint8_t* next_out = out.data();
  // The whole stream into the whole buffer: success only when both are used up exactly.
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // A truncated stream or one needing more room does not report success; a shorter result leaves
  // avail_out above zero, and trailing bytes leave avail_in above zero.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 0) return std::nullopt;
  return out;
}

}  // namespace critterpal::shell
