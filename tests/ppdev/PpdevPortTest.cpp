// The parallel port's registers through ppdev: the program's I/O addresses
// mapped onto data, status and control and every other address refused;
// control bit 5 turned into the kernel's data direction and back.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ppdev/PpdevDriver.h"
#include "ppdev/PpdevPort.h"
#include "sim/FakePpdev.h"

namespace uv {
namespace {

using Access = FakePpdev::Access;

}  // namespace

void PrintTo(const FakePpdev::Access& a, std::ostream* out) { *out << a.request << " " << a.value; }

namespace {

constexpr const char* kDevice = "/dev/parport0";

// Hardware that only keeps what was written to it, as the port's lines.
class Lines : public PortAccess {
 public:
  uint8_t Read(int offset) override { return offset == kStatus ? 0x78 : 0; }
  void Write(int offset, uint8_t value) override {
    if (offset == kControl) controls.push_back(value);
  }
  std::vector<int> controls;
};

struct Rig {
  Rig() {
    ppdev.AddDevice(kDevice);
    PpdevDriver::Options options;
    options.serviceThread = false;
    driver = std::make_unique<PpdevDriver>(
        ppdev, options, [this](const std::string& text) { said.push_back(text); });
    driver->PutOpen(1);
    int16_t address = 888, irq = 7;
    driver->AttachPort(address, irq);
    ppdev.KeepAccesses(true);
  }
  FakePpdev ppdev;
  std::vector<std::string> said;
  std::unique_ptr<PpdevDriver> driver;
};

TEST(PpdevPort, TheBaseAndTheTwoAddressesAboveItAreTheRegistersAndNoOtherAddress) {
  struct Case {
    int16_t address;
    const char* read;   // the request a read makes, "" when refused
    const char* write;  // the request a write of 28 makes, "" for none
    int readAfter;      // what the read after that write gets
  };
  // The status register takes no writes; the kernel keeps only the four
  // control lines it drives (28 & 15).
  const Case cases[] = {
      {888, "PPRDATA", "PPWDATA", 28},
      {889, "PPRSTATUS", "", 0},
      {890, "PPRCONTROL", "PPWCONTROL", 12},
      {887, "", "", 0},
      {891, "", "", 0},
      {0x278, "", "", 0},
      {-1, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Rig rig;
    int16_t address = c.address;
    const int16_t value = rig.driver->ReadPort(address);
    rig.driver->WritePort(address, 28);
    rig.driver->ReadPort(address);
    rig.driver->WritePort(address, 28);
    std::vector<Access> expected;
    for (int i = 0; i < 2; ++i) {
      if (*c.read) expected.push_back({c.read, i == 0 ? 0 : c.readAfter});
      if (*c.write) expected.push_back({c.write, 28});
    }
    EXPECT_EQ(rig.ppdev.TakeAccesses(), expected);
    if (*c.read) {
      EXPECT_TRUE(rig.said.empty());
    } else {
      EXPECT_EQ(value, 0xFF);
      // Said once, whatever the program goes on doing.
      ASSERT_EQ(rig.said.size(), 1u);
      EXPECT_EQ(rig.said[0].rfind("I/O address ", 0), 0u);
      EXPECT_NE(rig.said[0].find(" is not a register of /dev/parport0 (0x378 to 0x37a): reads "
                                 "give 0xFF, writes go nowhere"),
                std::string::npos)
          << rig.said[0];
    }
  }
}

TEST(PpdevPort, NothingIsReachedWhileClosedOrBeforeThePortIsAttached) {
  Rig rig;
  rig.driver->PutOpen(0);
  int16_t base = 888;
  EXPECT_EQ(rig.driver->ReadPort(base), 0);
  rig.driver->WritePort(base, 1);
  rig.driver->PutOpen(1);  // open again, not attached yet
  rig.ppdev.TakeAccesses();
  EXPECT_EQ(rig.driver->ReadPort(base), 0xFF);
  EXPECT_TRUE(rig.ppdev.TakeAccesses().empty());
  EXPECT_EQ(rig.said, std::vector<std::string>{"I/O address 0x378 is not a register of "
                                               "/dev/parport0 (no port attached): reads give "
                                               "0xFF, writes go nowhere"});
}

// Control bit 5 is the data lines' direction: it goes to PPDATADIR, the
// rest to PPWCONTROL, and only what changes is sent.
TEST(PpdevPort, ControlBit5GoesToTheDataDirectionAndTheRestToTheControlLines) {
  struct Case {
    const char* what;
    std::vector<uint8_t> before;  // written first, their requests not compared
    uint8_t value;
    std::vector<Access> requests;
    std::vector<int> hardwareSees;  // the control lines after each request
  };
  const Case cases[] = {
      {"first write", {}, 28, {{"PPWCONTROL", 28}}, {28}},
      {"the same again", {28}, 28, {{"PPWCONTROL", 28}}, {28}},
      {"bit 5 alone", {28}, 60, {{"PPDATADIR", 1}}, {60}},
      {"to input with others", {30}, 60, {{"PPDATADIR", 1}, {"PPWCONTROL", 28}}, {62, 60}},
      {"clock while input", {30, 60}, 61, {{"PPWCONTROL", 29}}, {61}},
      {"to output with others", {60}, 30, {{"PPWCONTROL", 30}, {"PPDATADIR", 0}}, {62, 30}},
      {"bit 5 alone back", {60}, 28, {{"PPDATADIR", 0}}, {28}},
      {"interrupt enable", {0}, 16, {{"PPWCONTROL", 16}}, {16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePpdev ppdev;
    ppdev.AddDevice(kDevice);
    Lines lines;
    ppdev.Connect(kDevice, lines);
    PpdevPort port(ppdev);
    const int fd = ppdev.Open(kDevice);
    ASSERT_EQ(ppdev.Ioctl(fd, PPCLAIM), 0);
    port.Use(fd);
    for (uint8_t v : c.before) port.Write(PortAccess::kControl, v);
    ppdev.KeepAccesses(true);
    lines.controls.clear();
    port.Write(PortAccess::kControl, c.value);
    EXPECT_EQ(ppdev.TakeAccesses(), c.requests);
    EXPECT_EQ(lines.controls, c.hardwareSees);
    EXPECT_TRUE(port.FirstFailure().empty());
  }
}

TEST(PpdevPort, AControlReadGivesTheDirectionAndTheInterruptEnableAsWritten) {
  FakePpdev ppdev;
  ppdev.AddDevice(kDevice);
  ppdev.SetInputLines(0xA5);
  PpdevPort port(ppdev);
  const int fd = ppdev.Open(kDevice);
  ASSERT_EQ(ppdev.Ioctl(fd, PPCLAIM), 0);
  port.Use(fd);
  struct Step {
    uint8_t control;
    uint8_t readBack;
    uint8_t data;  // what the data register reads: the port's own byte or the lines
  };
  port.Write(PortAccess::kData, 0x3C);
  const Step steps[] = {{28, 28, 0x3C}, {61, 61, 0xA5}, {60, 60, 0xA5},
                        {16, 16, 0x3C}, {0, 0, 0x3C},   {0x3F, 0x3F, 0xA5}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.control));
    port.Write(PortAccess::kControl, s.control);
    EXPECT_EQ(port.Read(PortAccess::kControl), s.readBack);
    EXPECT_EQ(port.Read(PortAccess::kData), s.data);
  }
  // A descriptor that never claimed the port: every request fails, reads
  // give 0xFF, and the first failure is kept for the driver to say.
  const int other = ppdev.Open(kDevice);
  port.Use(other);
  EXPECT_EQ(port.Read(PortAccess::kStatus), 0xFF);
  port.Write(PortAccess::kData, 1);
  EXPECT_EQ(port.FirstFailure(), "PPDATADIR: Invalid argument");
}

}  // namespace
}  // namespace uv
