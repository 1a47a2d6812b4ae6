/*
 * Checks that calls through a MeteredDriver advance the station's virtual clock and still reach
 * the box behind it. A port read or write costs 1 us; the 13000-entry table costs 1 us plus 10 ns
 * an entry, 131 us together.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/MeteredDriver.h"
#include "sim/PlaceholderBox.h"
#include "sim/VirtualStation.h"

namespace uv {
namespace {

TEST(MeteredDriver, PortAccessesAndTableTransfersMoveTheVirtualClock) {
  VirtualStation station({2026, 1, 1, 0, 0, 0});
  PlaceholderBox box;
  MeteredDriver driver(box, station);
  int16_t port = 888;
  for (int i = 0; i < 1000; ++i) driver.ReadPort(port);
  EXPECT_NEAR(station.Now(), 1e-3, 1e-9);
  for (int i = 0; i < 1000; ++i) driver.WritePort(port, 0);
  EXPECT_NEAR(station.Now(), 2e-3, 1e-9);
  std::vector<int32_t> table(13000);
  driver.WriteTable(table.data(), 1, 13000);
  EXPECT_NEAR(station.Now(), 2e-3 + 1e-6 + 13000 * 1e-8, 1e-9);
  // The calls reach the component behind it.
  driver.PutOpen(1);
  EXPECT_EQ(box.GetOpen(), 1);
  EXPECT_EQ(box.OpenRequests(), 1);
}

}  // namespace
}  // namespace uv
