// How Mode.Dat writes numbers, and how the mode-file reader reads them: a
// value is "&h" and 1 to 8 hex digits, or an optional sign, digits with an
// optional decimal point and an optional exponent, with nothing else around
// it. A float setting takes the nearest 32-bit float of the decimal text; a
// 16-bit setting the value rounded to the nearest whole number, ties to even.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace uv {

// The digits read as hexadecimal ("378" gives 888). 0 when the text is empty,
// holds anything but hex digits (no "&h" prefix, no sign, no blanks) or has
// more than 8 digits; 8 digits fill all 32 bits ("FFFFFFFF" gives -1).
int32_t HexToLong(const std::string& digits);

// A value read as a number.
struct ModeNumber {
  double value = 0.0;  // always finite
  // The decimal text without a leading "+", so it can be read again as a
  // float without rounding twice; empty for a hex value. It points into the
  // text that was read.
  std::string_view decimal;
};

// The number a value text writes; none when the text is no number, or one
// too large for a double. One too close to zero for a double is zero.
std::optional<ModeNumber> ParseModeNumber(std::string_view text);

// The value of a float setting: none when the text is no number or beyond
// the float range; a number too small for a float becomes the nearest float,
// zero or subnormal.
std::optional<float> ModeFloat(const std::string& text);

// The value of a 16-bit setting: none when the text is no number or rounds
// outside -32768..32767.
std::optional<int16_t> ModeInt16(const std::string& text);

}  // namespace uv
