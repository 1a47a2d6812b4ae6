// The float-to-integer conversion of the hardware procedures: to the nearest
// whole number with halves to even (std::nearbyint in the default rounding
// mode), held at the target type's range, NaN as 0. Step plans, coil values,
// limits and sleeps go through it, so no setting or typed value, however
// large, infinite or meaningless, makes a conversion undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace uv {

// A float argument widens to double exactly, and rounds to the same whole
// number as it would in float.
template <typename T>
T SaturatingRound(double value) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "every value of T must fit a double");
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// A whole number held at T's range.
template <typename T>
T Saturate(int64_t value) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "T must be narrower than int64_t");
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace uv
