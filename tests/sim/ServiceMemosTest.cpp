// The simulated box's memos give what their function gives for every key,
// in whatever order the keys come, also once they have filled up and started
// afresh; and they do keep what they worked out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/ServiceMemos.h"

namespace uv {
namespace {

double Worked(double key) { return std::sin(key) * 1e3 + key; }

TEST(KeyedMemo, GivesTheFunctionsValueForEveryKeyAlsoPastItsSize) {
  KeyedMemo<double> memo(6);  // 64 slots: starts afresh after 48 keys
  int computed = 0;
  auto get = [&](uint64_t key) {
    return memo.Get(key, [&] {
      ++computed;
      return Worked(static_cast<double>(key));
    });
  };
  // Keys that share a home slot (multiples of a large power of two) as well.
  std::vector<uint64_t> keys;
  for (uint64_t k = 0; k < 40; ++k) keys.push_back(k << 40);
  for (uint64_t k = 0; k < 40; ++k) keys.push_back(k * 3 + 1);
  for (int round = 0; round < 3; ++round) {
    for (const uint64_t key : keys) {
      EXPECT_EQ(get(key), Worked(static_cast<double>(key))) << key << " round " << round;
    }
  }
  // 80 keys never fit 48: some were worked out more than once, but a key
  // asked for twice in a row is worked out once.
  EXPECT_GT(computed, 80);
  const int before = computed;
  get(12345);
  get(12345);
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
  };
  for (int pass = 0; pass < 2; ++pass) {
    cases[0].keys.insert(cases[0].keys.end(), rising.begin(), rising.end());
  }
  cases[1].keys = rising;
  cases[1].keys.insert(cases[1].keys.end(), falling.begin(), falling.end());
  for (size_t k = 0; k < rising.size(); k += 2) cases[2].keys.push_back(rising[k]);
  cases[2].keys.insert(cases[2].keys.end(), rising.begin(), rising.end());

  for (const size_t limit : {size_t{1} << 20, size_t{7}}) {
    for (const Case& c : cases) {
      SequenceMemo<double> memo(limit);
      int computed = 0;
      for (const double key : c.keys) {
        const double got = memo.Get(key, [&](double k) {
          ++computed;
          return Worked(k);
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
