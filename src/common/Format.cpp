#include "common/Format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace uv {

namespace {

constexpr int kSignificantDigits = 15;

bool IsPlaceholder(char c) { return c == '0' || c == '#'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A non-negative value as decimal digit strings, already rounded.
struct RoundedDigits {
  std::string integer;   // no leading zeros; empty when the integer part is 0
  std::string fraction;  // exactly the requested number of decimals
  bool zero = true;      // every digit is 0
};

// The digits of a rounded value, of which the first wholeLength are the
// integer part, split at the point.
RoundedDigits SplitDigits(const std::string& digits, std::size_t wholeLength) {
  RoundedDigits result;
  result.integer = digits.substr(0, wholeLength);
  result.fraction = digits.substr(wholeLength);
  result.integer.erase(0, std::min(result.integer.find_first_not_of('0'), result.integer.size()));
  result.zero = digits.find_first_not_of('0') == std::string::npos;
  return result;
}

// Most values are far from a decimal half: scaled to whole units of the last
// decimal they round the same whether read from their 15-digit text or from
// the binary value, and the integer gives the digits directly. None for a
// value near a half, or too large for the shortcut.
std::optional<RoundedDigits> RoundFarFromHalf(double value, std::size_t decimals) {
  static constexpr double kPowersOfTen[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= std::size(kPowersOfTen)) return std::nullopt;
  const double scaled = std::fabs(value) * kPowersOfTen[decimals];
  const double whole = std::floor(scaled);
  const double fractionPart = scaled - whole;
  if (!(scaled < 1e9 && std::fabs(fractionPart - 0.5) > 1e-4)) return std::nullopt;
  const auto units = static_cast<long long>(whole) + (fractionPart > 0.5 ? 1 : 0);
  char text[24];
  const auto written = std::to_chars(text, text + sizeof text, units);
  std::string digits(text, static_cast<std::size_t>(written.ptr - text));
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  return SplitDigits(digits, digits.size() - decimals);
}

// Rounds |value| (finite) to `decimals` decimals, half away from zero. The
// rounding works on the 15-significant-digit decimal text of the value, so a
// binary value just below a decimal half (1.005, 0.15) rounds as it reads.
RoundedDigits RoundToDecimals(double value, std::size_t decimals) {
  if (const auto rounded = RoundFarFromHalf(value, decimals)) return *rounded;

  // "d.dddddddddddddde±x": to_chars is locale-independent.
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, std::fabs(value),
                                     std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
  const std::size_t ePos = scientific.find('e');

  std::string significant;
  for (char c : scientific.substr(0, ePos)) {
    if (IsDigit(c)) significant += c;
  }
  std::string_view exponentText = scientific.substr(ePos + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  // Split the significant digits at the decimal point.
  std::string integer;
  std::string fraction;
  const int integerLength = exponent + 1;
  const int digitCount = static_cast<int>(significant.size());
  if (integerLength <= 0) {
    fraction = std::string(static_cast<std::size_t>(-integerLength), '0') + significant;
  } else if (integerLength >= digitCount) {
    integer = significant + std::string(static_cast<std::size_t>(integerLength - digitCount), '0');
  } else {
    integer = significant.substr(0, static_cast<std::size_t>(integerLength));
    fraction = significant.substr(static_cast<std::size_t>(integerLength));
  }

  const bool roundUp = fraction.size() > decimals && fraction[decimals] >= '5';
  fraction.resize(decimals, '0');
  std::string digits = integer + fraction;
  std::size_t wholeLength = integer.size();
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
      ++digits[i - 1];
    } else {
      digits.insert(digits.begin(), '1');
      ++wholeLength;
    }
  }
  return SplitDigits(digits, wholeLength);
}

// Writes the integer digits into the integer section of the pattern.
void PutIntegerSection(std::string& out, std::string_view section, const std::string& integer) {
  const std::size_t placeholders =
      static_cast<std::size_t>(std::count_if(section.begin(), section.end(), IsPlaceholder));
  const std::size_t firstZero = section.find('0');
  const std::size_t minimumDigits =
      firstZero == std::string_view::npos
          ? 0
          : static_cast<std::size_t>(
                std::count_if(section.begin() + static_cast<std::ptrdiff_t>(firstZero),
                              section.end(), IsPlaceholder));

  std::string digits = integer;
  if (digits.size() < minimumDigits) digits.insert(0, minimumDigits - digits.size(), '0');
  const std::size_t n = digits.size();

  if (placeholders == 0) {
    out.append(section);
    out += digits;
    return;
  }
  std::size_t fromLeft = 0;
  for (char c : section) {
    if (!IsPlaceholder(c)) {
      out += c;
      continue;
    }
    const std::size_t fromRight = placeholders - 1 - fromLeft;
    if (fromLeft == 0 && n > placeholders) {
      out.append(digits, 0, n - placeholders + 1);  // every excess digit goes here
    } else if (fromRight < n) {
      out += digits[n - 1 - fromRight];
    }
    ++fromLeft;
  }
}

// Writes the decimals into the decimal section ('#' drops trailing zeros).
void PutDecimalSection(std::string& out, std::string_view section, const std::string& fraction) {
  // Show every position up to the last '0' placeholder or the last non-zero
  // digit, whichever is further right.
  std::size_t shownCount = 0;
  std::size_t index = 0;
  for (char c : section) {
    if (!IsPlaceholder(c)) continue;
    if (c == '0' || fraction[index] != '0') shownCount = index + 1;
    ++index;
  }
  index = 0;
  for (char c : section) {
    if (!IsPlaceholder(c)) {
      out += c;
      continue;
    }
    if (index < shownCount) out += fraction[index];
    ++index;
  }
}

// Whole numbers under a pattern of digit positions only ("0000", "###"), the
// most common case by far: the clock fields and codes. No rounding is needed,
// so the digits come straight from the integer.
bool FormatWholeNumber(double value, std::string_view pattern, std::string& out) {
  if (value != std::floor(value) || std::fabs(value) >= 1e15) return false;
  if (pattern.empty() || !std::all_of(pattern.begin(), pattern.end(), IsPlaceholder)) return false;
  const auto whole = static_cast<long long>(std::fabs(value));
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, whole);
  std::size_t n = static_cast<std::size_t>(written.ptr - digits);
  if (whole == 0) n = 0;  // no significant digit
  const std::size_t firstZero = pattern.find('0');
  const std::size_t minimum = firstZero == std::string_view::npos ? 0 : pattern.size() - firstZero;
  out.clear();
  if (value < 0 && whole != 0) out += '-';
  if (n < minimum) out.append(minimum - n, '0');
  out.append(digits, n);
  return true;
}

}  // namespace

std::string Format(double value, std::string_view pattern) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  if (std::string whole; FormatWholeNumber(value, pattern, whole)) return whole;

  const std::size_t point = pattern.find('.');
  const std::string_view integerSection = pattern.substr(0, point);
  const std::string_view decimalSection =
      point == std::string_view::npos ? std::string_view{} : pattern.substr(point + 1);
  const std::size_t decimals = static_cast<std::size_t>(
      std::count_if(decimalSection.begin(), decimalSection.end(), IsPlaceholder));

  const RoundedDigits rounded = RoundToDecimals(value, decimals);

  std::string out;
  if (std::signbit(value) && !rounded.zero) out += '-';
  PutIntegerSection(out, integerSection, rounded.integer);
  if (point != std::string_view::npos) {
    out += '.';
    PutDecimalSection(out, decimalSection, rounded.fraction);
  }
  return out;
}

const std::string& FormatMemo::Text(double value, std::string_view pattern) {
  const auto bits = std::bit_cast<uint64_t>(value);
  if (!known_ || bits != bits_ || pattern != pattern_) {
    text_ = Format(value, pattern);
    bits_ = bits;
    pattern_ = pattern;
    known_ = true;
  }
  return text_;
}

namespace {

// The text with its blanks, tabs and line feeds left out.
std::string WithoutBlanks(std::string_view text) {
  std::string chars;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') chars += c;
  }
  return chars;
}

// Appends the digits that start at i to out and moves i past them; returns
// how many there were.
std::size_t TakeDigits(const std::string& chars, std::size_t& i, std::string& out) {
  const std::size_t start = i;
  while (i < chars.size() && IsDigit(chars[i])) out += chars[i++];
  return i - start;
}

// An exponent at i ("e", an optional sign, at least one digit) goes onto
// number; a letter e without digits is left out.
void TakeExponent(const std::string& chars, std::size_t i, std::string& number) {
  if (i >= chars.size() || (chars[i] != 'e' && chars[i] != 'E')) return;
  std::size_t j = i + 1;
  std::string exponent = "e";
  if (j < chars.size() && (chars[j] == '+' || chars[j] == '-')) exponent += chars[j++];
  if (TakeDigits(chars, j, exponent) > 0) number += exponent;
}

}  // namespace

double LeadingNumber(std::string_view text) {
  const std::string chars = WithoutBlanks(text);
  // Assemble a clean number text that from_chars accepts.
  std::string number;
  std::size_t i = 0;
  if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) {
    if (chars[i] == '-') number += '-';
    ++i;
  }
  std::string integerDigits;
  std::size_t mantissaDigits = TakeDigits(chars, i, integerDigits);
  number += integerDigits.empty() ? "0" : integerDigits;
  if (i < chars.size() && chars[i] == '.') {
    ++i;
    number += '.';
    mantissaDigits += TakeDigits(chars, i, number);
  }
  if (mantissaDigits == 0) return 0.0;
  TakeExponent(chars, i, number);

  double value = 0.0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  if (parsed.ec != std::errc{} || !std::isfinite(value)) return 0.0;
  return value;
}

}  // namespace uv
