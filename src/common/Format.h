// Number texts of the program: the one formatter for picture patterns, used by
// every display and file text, and the reader of the number typed into an
// entry box.
//
// Format(value, pattern)
//   The pattern's integer section is everything before its first '.', the
//   decimal section everything after it; without a '.' no decimals and no
//   point are written.
//   Integer section: '0' is a digit position always shown (zero-padded), '#'
//   a position shown only when significant, so a value below 1 under '#'
//   alone shows no zero before the point. At least as many integer digits are
//   shown as there are placeholders from the leftmost '0' to the point.
//   Digits fill the placeholders right-aligned; integer digits beyond the
//   placeholders are all shown, at the leftmost placeholder. A section
//   without any placeholder writes the integer digits at its end.
//   Decimal section: '0' positions are always shown, '#' positions only when
//   they are not trailing zeros. The point is written whenever the pattern
//   has one (Format(12, "####.# ") is "12. ", Format(0, "##.######") is ".").
//   Any other character is copied where it stands.
//   The value is rounded to the number of decimal placeholders, half away
//   from zero, on its decimal text of 15 significant digits (0.15 under "0.0"
//   is "0.2", 2.5 under "0" is "3"). A negative value gets a minus sign in
//   front of the whole text unless it rounds to zero.
//   Non-finite values give "NaN", "Inf" or "-Inf".
//
// LeadingNumber(text)
//   The leading decimal number of an entry box's text. Spaces, tabs and line
//   feeds are skipped wherever they stand. Then: an optional sign, digits
//   with an optional '.' as decimal separator, an optional exponent ('e' or
//   'E', optional sign, digits; an 'e' without digits ends the number before
//   it). Reading stops at the first character that cannot continue the
//   number (a carriage return included). Text that does not begin with a
//   number, and a number too large to represent, give 0. Independent of the
//   locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uv {

std::string Format(double value, std::string_view pattern);

// The text of one display field, formatted again only when its value (bit
// for bit) or its pattern changes: a display that shows the same number
// several times a second costs a comparison the other times.
class FormatMemo {
 public:
  const std::string& Text(double value, std::string_view pattern);

 private:
  bool known_ = false;
  uint64_t bits_ = 0;
  std::string pattern_;
  std::string text_;
};

double LeadingNumber(std::string_view text);

}  // namespace uv
