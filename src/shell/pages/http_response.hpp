// A response the shell hands to the web view for one of its URL schemes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace critterpal::shell {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

}  // namespace critterpal::shell
