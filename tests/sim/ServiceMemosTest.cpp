// The simulated box's memos give what their function gives for every key,
// in whatever order the keys come, also once they have filled up and started
// afresh; and they do keep what they worked out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "sim/ServiceMemos.h"

namespace uv {
namespace {

double Worked(double key) { return std::sin(key) * 1e3 + key; }

TEST(FieldPhaseMemo, GivesEachPairsPhaseAlsoPastItsSize) {
  FieldPhaseMemo memo(0, 4, 6);  // 16 slots, growing to 64: afresh after 48 pairs
  int computed = 0;
  auto get = [&](int32_t y, int32_t x) {
    return memo.Get(static_cast<int>(y & 1), y, x, [&] {
      ++computed;
      return std::atan2(static_cast<double>(y), static_cast<double>(x));
    });
  };
  // Every quadrant and both axes, pairs on one direction at several radii
  // (which share a home slot), and pairs of a circle.
  std::vector<std::pair<int32_t, int32_t>> pairs = {
      {0, 5},   {5, 0},   {0, -5}, {-5, 0},  {3, 4},
      {-3, 4},  {-3, -4}, {3, -4}, {6, 8},   {9, 12},
      {12, 16}, {-6, -8}, {1, 1},  {-1, -1}, {2147483647, -2147483647 - 1},
  };
  for (int k = 0; k < 40; ++k) {
    const double a = k * 0.157;
    pairs.emplace_back(static_cast<int32_t>(std::lround(1500 * std::sin(a))),
                       static_cast<int32_t>(std::lround(1500 * std::cos(a))));
  }
  for (int round = 0; round < 3; ++round) {
    for (const auto& [y, x] : pairs) {
      EXPECT_EQ(get(y, x), std::atan2(static_cast<double>(y), static_cast<double>(x)))
          << y << " " << x << " round " << round;
    }
  }
  // 55 pairs never fit 48: some were worked out more than once, but a pair
  // asked for twice in a row is worked out once.
  EXPECT_GT(computed, 55);
  const int before = computed;
  get(700, -1300);
  get(700, -1300);
  EXPECT_EQ(computed, before + 1);
}

TEST(SequenceMemo, GivesTheFunctionsValueInAnyOrderOfKeys) {
  struct Case {
    const char* what;
    std::vector<double> keys;
    int distinct;  // keys, bit for bit
  };
  std::vector<double> rising, falling;
  for (int k = 0; k < 50; ++k) rising.push_back(0.1 * k);
  falling.assign(rising.rbegin(), rising.rend());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases = {
      {"rising twice", {}, 50},
      {"rising, then falling", {}, 50},
      {"every other key, then all", {}, 50},
      {"signed zeros and NaNs", {0.0, -0.0, nan, 0.0, -0.0, nan, 1.0, nan}, 4},
      {"more keys than the index starts with, whole and half numbers among them", {}, 3000},
  };
  for (int pass = 0; pass < 2; ++pass) {
    cases[0].keys.insert(cases[0].keys.end(), rising.begin(), rising.end());
  }
  cases[1].keys = rising;
  cases[1].keys.insert(cases[1].keys.end(), falling.begin(), falling.end());
  for (size_t k = 0; k < rising.size(); k += 2) cases[2].keys.push_back(rising[k]);
  cases[2].keys.insert(cases[2].keys.end(), rising.begin(), rising.end());
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 3000; ++k) cases[4].keys.push_back(k % 2 == 0 ? 0.5 * k : 1e-3 * k);
  }

  for (const size_t limit : {size_t{1} << 20, size_t{7}}) {
    for (const Case& c : cases) {
      SequenceMemo<uint64_t, double, BitsHash> memo(limit);
      int computed = 0;
      for (const double key : c.keys) {
        const double got = memo.Get(Bits(key), [&] {
          ++computed;
          return Worked(key);
        });
        const double want = Worked(key);
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
            << c.what << ", key " << key << ", limit " << limit;
      }
      EXPECT_LE(memo.Size(), limit) << c.what;
      if (limit > c.keys.size()) {
        // Each distinct key worked out once.
        EXPECT_EQ(computed, c.distinct) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace uv
