// The root certificates the HTTPS clients trust: Debian's bundle, built into the program.
#pragma once

#include <string_view>

namespace critterpal::app {

// The PEM text of the built-in bundle; the byte after its end is a zero.
std::string_view embedded_ca_bundle();

// What the program's HTTPS clients (reports, updates) trust: the built-in bundle, and in development and
// test builds also the local development service's own certificate.
std::string_view trusted_root_certificates();

}  // namespace critterpal::app
