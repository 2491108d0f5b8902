// Percent-encoding of URL text.
#pragma once

#include <string>
#include <string_view>

namespace critterpal::base {

// Every byte except unreserved characters (A-Z a-z 0-9 - . _ ~) becomes %XX.
std::string percent_encode_component(std::string_view text);

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);
// "%" and two hex digits become that byte; any other "%" stays. The result may be any bytes.
std::string percent_decode(std::string_view text);

}  // namespace critterpal::base
