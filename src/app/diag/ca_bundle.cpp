#include "app/diag/ca_bundle.hpp"

#include <fstream>
#include <iterator>
#include <string>

extern "C" const char critterpal_ca_bundle_begin[];
extern "C" const char critterpal_ca_bundle_end[];

namespace critterpal::app {

std::string_view embedded_ca_bundle() {
  return {critterpal_ca_bundle_begin, static_cast<std::size_t>(critterpal_ca_bundle_end - critterpal_ca_bundle_begin)};
}

std::string_view trusted_root_certificates() {
#ifdef CRITTERPAL_DEV_CERT_FILE
  static const std::string roots = [] {
    std::string all(embedded_ca_bundle());
    std::ifstream in(CRITTERPAL_DEV_CERT_FILE, std::ios::binary);
    all += '\n';
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return all;
  }();
  return roots;
#else
  return embedded_ca_bundle();
#endif
}

}  // namespace critterpal::app
