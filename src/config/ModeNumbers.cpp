#include "config/ModeNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace uv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits and nothing else.
std::optional<uint32_t> ParseHexDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    value = value * 16u + static_cast<uint32_t>(d);
  }
  return value;
}

// Reads an exponent ("e" or "E", an optional sign, digits) from v at i, when
// there is one, moving i past it; false when the "e" has no digits.
bool ScanExponent(std::string_view v, size_t& i, int64_t& exponent) {
  const size_t n = v.size();
  exponent = 0;
  if (i >= n || (v[i] != 'e' && v[i] != 'E')) return true;
  ++i;
  bool negative = false;
  if (i < n && (v[i] == '+' || v[i] == '-')) {
    negative = v[i] == '-';
    ++i;
  }
  size_t digits = 0;
  for (; i < n && IsDigit(v[i]); ++i, ++digits) {
    // Saturates far beyond any double's range instead of overflowing.
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (v[i] - '0');
  }
  if (negative) exponent = -exponent;
  return digits > 0;
}

}  // namespace

int32_t HexToLong(const std::string& digits) {
  const auto value = ParseHexDigits(digits);
  return value ? static_cast<int32_t>(*value) : 0;
}

namespace {

// The mantissa of a decimal number: its digits, with its decimal order of
// magnitude kept alongside, so a value beyond the range of a double can be
// told apart from one too close to zero.
struct Mantissa {
  size_t digits = 0;
  int64_t significantIntDigits = 0;
  int64_t leadingFractionZeros = 0;
};

Mantissa ScanMantissa(std::string_view v, size_t& i) {
  Mantissa m;
  const size_t n = v.size();
  bool seenNonZero = false;
  for (; i < n && IsDigit(v[i]); ++i, ++m.digits) {
    if (v[i] != '0') seenNonZero = true;
    if (seenNonZero) ++m.significantIntDigits;
  }
  if (i < n && v[i] == '.') {
    for (++i; i < n && IsDigit(v[i]); ++i, ++m.digits) {
      if (seenNonZero) continue;
      if (v[i] == '0') {
        ++m.leadingFractionZeros;
      } else {
        seenNonZero = true;
      }
    }
  }
  return m;
}

std::optional<ModeNumber> ParseHexNumber(std::string_view v) {
  const auto hex = ParseHexDigits(v.substr(2));
  if (!hex) return std::nullopt;
  return ModeNumber{static_cast<double>(*hex), {}};
}

}  // namespace

std::optional<ModeNumber> ParseModeNumber(std::string_view v) {
  if (v.size() >= 2 && v[0] == '&' && (v[1] == 'h' || v[1] == 'H')) return ParseHexNumber(v);

  size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) ++i;
  const Mantissa m = ScanMantissa(v, i);
  if (m.digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (!ScanExponent(v, i, exponent)) return std::nullopt;
  if (i != v.size()) return std::nullopt;

  const std::string_view decimal = v[0] == '+' ? v.substr(1) : v;
  double value = 0.0;
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const int64_t order =
        (m.significantIntDigits > 0 ? m.significantIntDigits : -m.leadingFractionZeros) + exponent;
    if (order > 0) return std::nullopt;  // too large for any setting
    value = negative ? -0.0 : 0.0;       // too small: it is zero
  } else if (result.ec != std::errc() || result.ptr != decimal.data() + decimal.size()) {
    return std::nullopt;
  }
  return ModeNumber{value, decimal};
}

std::optional<float> ModeFloat(const std::string& v) {
  const auto number = ParseModeNumber(v);
  if (!number) return std::nullopt;
  if (number->decimal.empty()) return static_cast<float>(number->value);

  float f = 0.0f;
  const auto& d = number->decimal;
  const auto result = std::from_chars(d.data(), d.data() + d.size(), f);
  if (result.ec == std::errc() && std::isfinite(f)) return f;
  // Out of float range: too large does not convert; too small becomes the
  // nearest float, zero or subnormal.
  if (std::fabs(number->value) >= 1.0) return std::nullopt;
  return static_cast<float>(number->value);
}

std::optional<int16_t> ModeInt16(const std::string& v) {
  const auto number = ParseModeNumber(v);
  if (!number) return std::nullopt;
  const double rounded = std::nearbyint(number->value);  // ties to even
  if (rounded < -32768.0 || rounded > 32767.0) return std::nullopt;
  return static_cast<int16_t>(rounded);
}

}  // namespace uv
