// The simulated host keeps the contracts the driver relies on.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "sim/host.h"
#include "tests/support/io_log.h"

namespace qormini::sim {
namespace {

using port::kMiscOutputWrite;

constexpr uint32_t kLocalMachine = 0x80000002;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    host.registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "AutoSelect",
                             RegistryData::FromText("-1"));
  }
  uint32_t Open(const char* subkey) {
    uint32_t handle = 0;
    EXPECT_EQ(host._RegOpenKey(kLocalMachine, subkey, &handle), 0u);
    return handle;
  }
  SimHost host;
  uint8_t buffer[16];
  uint32_t size = 16, type = 0;
};

TEST_F(RegistryTest, KeysAndValueNamesMatchWithoutRegardToCase) {
  uint32_t handle = Open("config\\qor\\GRAPHICS");
  EXPECT_EQ(host._RegQueryValueEx(handle, "autoselect", 0, &type, buffer, &size), 0u);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "-1");
}

TEST_F(RegistryTest, EveryOpenReturnsANewHandleAndAllStayValid) {
  uint32_t first = Open("Config\\QOR\\Graphics");
  uint32_t second = Open("Config\\QOR\\Graphics");
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(host._RegQueryValueEx(first, "AutoSelect", 0, &type, buffer, &size), 0u);
}

TEST_F(RegistryTest, FailedQueriesWriteNothing) {
  uint32_t handle = Open("Config\\QOR\\Graphics");
  host.registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "Long",
                           RegistryData::FromText("0123456789abcdef"));  // 17 bytes
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_NE(host._RegQueryValueEx(handle, "Long", 0, &type, buffer, &size), 0u);
  EXPECT_NE(host._RegQueryValueEx(handle, "Missing", 0, &type, buffer, &size), 0u);
  EXPECT_NE(host._RegQueryValueEx(0, "AutoSelect", 0, &type, buffer, &size), 0u);
  EXPECT_NE(host._RegQueryValueEx(handle + 0x10000, "AutoSelect", 0, &type, buffer, &size), 0u);
  EXPECT_EQ(size, 16u);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
}

TEST_F(RegistryTest, OnlyHandlesThatAnOpenReturnedAreValid) {
  host.registry().DeclareKey("HKEY_LOCAL_MACHINE\\Other");
  uint32_t graphics = Open("Config\\QOR\\Graphics");
  uint32_t other = Open("Other");
  // The serial of one open with the key of another names no open.
  uint32_t forged = (graphics & 0xFFFF0000) | (other & 0xFFFF);
  EXPECT_NE(host._RegQueryValueEx(forged, "AutoSelect", 0, &type, buffer, &size), 0u);
  EXPECT_EQ(host._RegQueryValueEx(graphics, "AutoSelect", 0, &type, buffer, &size), 0u);
}

TEST_F(RegistryTest, OpeningAnUndeclaredParentFails) {
  uint32_t handle = 0;
  EXPECT_NE(host._RegOpenKey(kLocalMachine, "Config\\QOR", &handle), 0u);
  EXPECT_NE(host._RegOpenKey(0x80000005, "Config\\QOR\\Graphics", &handle), 0u);
}

TEST(SimHost, ControlBlocksExistOnlyForConfiguredVms) {
  SimHost host(HostConfig{.vms = {0x2000}, .cb_offset = 0x40, .control_block_fill = 0xCC});
  uint8_t* block = host.ControlBlock(0x2000, 0x40, 50);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[49], 0xCC);
  EXPECT_EQ(host.ControlBlock(0x3000, 0x40, 50), nullptr);
}

// The runner reports block changes from this list alone: a block written through a pointer the
// host handed out must be on it, with its bytes from before the first write.
TEST(SimHost, RecordsEachBlockHandedOutOnceWithItsBytesFromBefore) {
  SimHost host(
      HostConfig{.vms = {0x1000, 0x2000, 0x2000}, .cb_offset = 0x40, .control_block_fill = 0xCC});
  host.ControlBlockBytes(0x1000, 0x40, 50);  // inspection reaches nothing
  EXPECT_TRUE(host.reached_blocks().empty());

  host.ControlBlock(0x2000, 0x40, 50)[4] = 0x67;
  host.ControlBlock(0x2000, 0x44, 8)[0] = 0x68;  // the same block again, another range
  EXPECT_EQ(host.ControlBlock(0x3000, 0x40, 50), nullptr);
  ASSERT_EQ(host.reached_blocks().size(), 1u);
  EXPECT_EQ(host.reached_blocks()[0].vm, 0x2000u);
  EXPECT_EQ(host.reached_blocks()[0].before[4], 0xCC);
  EXPECT_EQ(host.ControlBlockBytes(0x2000, 0x40, 50)[4], 0x68);
  EXPECT_EQ(host.ControlBlockBytes(0x1000, 0x40, 50)[4], 0xCC);  // blocks do not overlap

  host.ClearLog();
  EXPECT_TRUE(host.reached_blocks().empty());
  host.ControlBlock(0x2000, 0x40, 50);
  ASSERT_EQ(host.reached_blocks().size(), 1u);
  EXPECT_EQ(host.reached_blocks()[0].before[4], 0x68);
}

TEST(SimHost, TrapGoesToTheHostHandlerUntilTakenOver) {
  SimHost host;
  Registers out = host.TrapMiscOutput(0x2000, true, 0x67);
  EXPECT_EQ(out.eax, 0x67u);
  EXPECT_EQ(out.ecx, 4u);
  ASSERT_EQ(host.default_trap_accesses().size(), 1u);
  EXPECT_EQ(host.default_trap_accesses()[0].vm, 0x2000u);
  EXPECT_EQ(host.VDD_Takeover_VGA_Port(kMiscOutputWrite, 0x1234), kHostDefaultPortHandler);
  EXPECT_EQ(host.PortHandler(kMiscOutputWrite), 0x1234u);
}

// The log shows the record's size as the caller wrote it, both bytes: a wrong size must show.
TEST(SimHost, DisplayInfoLogsTheSizeTheCallerWrote) {
  SimHost host;
  DISPLAYINFO record{};
  record.bytes[0] = 0x4A;  // the size is the record's first word
  record.bytes[1] = 0x01;
  host.VDD_Get_DISPLAYINFO(&record, sizeof record.bytes);
  ASSERT_EQ(host.log().size(), 1u);
  EXPECT_EQ(host.log()[0].args[0].number, 0x14Au);
}

// Stands for a loaded driver: records each address the host calls.
class RecordingModule final : public DriverModule {
 public:
  void Call(CodeAddress address, Registers&) override { called.push_back(address); }
  const DeviceDescriptor& Descriptor() override { return descriptor_; }
  const DeviceState& State() override { return state_; }
  std::optional<EntryId> EntryAt(CodeAddress) override { return std::nullopt; }

  std::vector<CodeAddress> called;

 private:
  DeviceDescriptor descriptor_{};
  DeviceState state_{};
};

// The host tells the driver of the slots it keeps, never more: a driver that fills every slot
// it is told of stays inside the table, and a call beyond the table reaches the host's default
// entry, whatever count was configured.
TEST(SimHost, DispatchTableHoldsTheSlotsItAnswersWith) {
  constexpr CodeAddress kDriverCode = 0x5000;
  constexpr uint32_t kSlotsCalled = 300;
  const struct {
    uint32_t configured, kept;
  } cases[] = {{0, 0}, {48, 48}, {256, 256}, {300, 256}, {0xFFFFFFFF, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    SimHost host(HostConfig{.dispatch_entries = c.configured});
    RecordingModule driver;
    host.Attach(&driver);

    MiniDispatchTable table = host.VDD_Get_Mini_Dispatch_Table();
    ASSERT_EQ(table.count, c.kept);
    EXPECT_EQ(host.DispatchEntries(), c.kept);
    EXPECT_EQ(host.log().back().returned[0], c.kept);  // the log shows what the driver was told
    for (uint32_t slot = 0; slot < table.count; ++slot) table.entries[slot] = kDriverCode + slot;

    for (uint32_t slot = 0; slot < kSlotsCalled; ++slot) {
      host.CallSlot(slot, Registers{});
      EXPECT_EQ(host.SlotEntry(slot), slot < c.kept ? kDriverCode + slot : kHostDefaultEntry)
          << "slot " << slot;
    }
    ASSERT_EQ(driver.called.size(), c.kept);  // the slots beyond went to the host's entry
    if (c.kept > 0) {
      EXPECT_EQ(driver.called.back(), kDriverCode + c.kept - 1);
    }
  }
}

}  // namespace
}  // namespace qormini::sim
