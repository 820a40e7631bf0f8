// The i386 image as the host meets it: its descriptor, the addresses it installs, the register
// and flag convention at its boundary, and the emulator's guards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "driver/init/descriptor.h"
#include "driver/init/dispatch_slots.h"
#include "sim/platform.h"
#include "sim/ports.h"

namespace qormini::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class I386Test : public ::testing::Test {
 protected:
  bool Load() {
    platform_.controller().regs().crtc[0x50] = 0xA8;
    platform_.controller().regs().seq[0x10] = 0x40;
    return !platform_.host().SendControlMessage(1).carry;
  }
  EmulatedModule& module() { return platform_.emulated(); }

  Platform platform_{{}, Cpu::kI386};
};

TEST_F(I386Test, DescriptorNamesTheControlProcedureThunk) {
  const DeviceDescriptor& ddb = module().Descriptor();
  CodeAddress control = module().EntryAddress(EntryId::kControlProcedure);
  DeviceDescriptor expected = MakeDeviceDescriptor(control);
  EXPECT_EQ(std::memcmp(&ddb, &expected, sizeof ddb), 0);
  EXPECT_STREQ(module().EntryNameAt(ddb.ControlProcedure), "ControlProcedure");
}

// The image installs the addresses of its own thunks, each the thunk of the right entry.
TEST_F(I386Test, InstallsItsThunkAddresses) {
  ASSERT_TRUE(Load());
  for (const DispatchSlot& slot : kDispatchSlots) {
    SCOPED_TRACE("slot " + std::to_string(slot.slot));
    CodeAddress address = platform_.host().SlotEntry(slot.slot);
    EXPECT_EQ(address, module().EntryAddress(slot.entry));
    EXPECT_STREQ(module().EntryNameAt(address), EntryName(slot.entry));
  }
  EXPECT_STREQ(module().EntryNameAt(platform_.host().PortHandler(port::kMiscOutputWrite)),
               "MiscOutputTrap");
  EXPECT_EQ(platform_.host().SlotEntry(10), kHostDefaultEntry);
}

// Flags the host may pass in, besides the reserved bit 1.
constexpr uint32_t kCarry = 0x001, kParity = 0x004, kAdjust = 0x010, kZero = 0x040, kSign = 0x080,
                   kDirection = 0x400, kOverflow = 0x800;
constexpr uint32_t kArithmeticAndDirection =
    kCarry | kParity | kAdjust | kZero | kSign | kDirection | kOverflow;

// Entries whose carry is "none" give it back as it came, and every other flag as well.
TEST_F(I386Test, EntriesKeepTheFlagsTheyDoNotDefine) {
  ASSERT_TRUE(Load());
  CodeAddress chip_id = module().EntryAddress(EntryId::kGetChipId);
  for (uint32_t flags : {0x2u, 0x2u | kArithmeticAndDirection, 0x2u | kZero | kDirection}) {
    Registers regs{.ebx = 1, .ecx = 2, .edx = 3, .esi = 4, .edi = 5};
    module().CallWithFlags(chip_id, regs, flags);
    EXPECT_EQ(regs, (Registers{.eax = 0xA8,
                               .ebx = 1,
                               .ecx = 2,
                               .edx = 3,
                               .esi = 4,
                               .edi = 5,
                               .carry = (flags & kCarry) != 0}));
  }
}

// The queries answer in EAX, ECX and EDX with a defined carry, whatever flags the host passes
// in (the direction flag among them), and give back every register they do not answer in.
TEST_F(I386Test, QueriesAnswerInTheirRegistersAndKeepTheRest) {
  ASSERT_TRUE(Load());  // 2 MB
  platform_.controller().regs().seq[0x15] = 0x07;
  const Registers in{.eax = 0xA0A0A0A0,
                     .ebx = 0xB0B0B0B0,
                     .ecx = 0x000C0001,
                     .edx = 0xD0D0D0D0,
                     .esi = 0x50505050,
                     .edi = 0xD1D1D1D1};
  // What the host gets back from a query that answers with the carry set: `in`, but for the
  // registers `answer` writes.
  auto answered = [&](auto answer) {
    Registers r = in;
    answer(r);
    r.carry = true;
    return r;
  };
  const struct {
    EntryId entry;
    Registers out;
  } kCases[] = {
      {EntryId::kGetSaveAreaBank,
       {.eax = 13, .ebx = in.ebx, .ecx = 0xD0000, .edx = 0x10000, .esi = in.esi, .edi = in.edi}},
      {EntryId::kGetCurrentBank, answered([](Registers& r) { r.edx = 0x07; })},
      {EntryId::kGetVideoMemorySize, answered([](Registers& r) { r.ecx = 0x200000; })},
      {EntryId::kGetBankGeometry, answered([](Registers& r) {
         r.eax = 0;
         r.edx = 0x10000;
       })},
  };
  for (const auto& c : kCases) {
    for (uint32_t flags : {0x2u, 0x2u | kArithmeticAndDirection}) {
      SCOPED_TRACE(std::string(EntryName(c.entry)) + " flags " + std::to_string(flags));
      Registers regs = in;
      module().CallWithFlags(module().EntryAddress(c.entry), regs, flags);
      EXPECT_EQ(regs, c.out);
    }
  }
}

// A host that records the access handed on to the previous handler of port 0x3C2, and answers
// as that handler would.
class RecordingHost final : public HostServices {
 public:
  uint32_t _MapPhysToLinear(uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t _Allocate_Device_CB_Area(uint32_t, uint32_t) override { return 0x100; }
  uint32_t _RegOpenKey(RegistryKey, const char*, RegistryKey*) override { return 2; }
  uint32_t _RegQueryValueEx(RegistryKey, const char*, uint32_t, uint32_t*, uint8_t*,
                            uint32_t*) override {
    return 2;
  }
  MiniDispatchTable VDD_Get_Mini_Dispatch_Table() override { return {table, 64}; }
  CodeAddress VDD_Takeover_VGA_Port(uint16_t, CodeAddress) override { return kPrevious; }
  SpecialVmIds VDD_Get_Special_VM_IDs() override { return {0x8000, 0x9000}; }
  void VDD_Register_Virtual_Port(uint16_t, uint8_t) override {}
  void VDD_Get_DISPLAYINFO(DISPLAYINFO*, uint32_t) override {}
  void CallPortHandler(CodeAddress handler, Registers& regs) override {
    handed_to = handler;
    handed = regs;
    regs = answer;
  }
  uint8_t* ControlBlock(VmHandle, uint32_t, uint32_t) override { return block; }

  static constexpr CodeAddress kPrevious = 0xFFFF1234;
  CodeAddress table[64] = {};
  uint8_t block[64] = {};
  CodeAddress handed_to = 0;
  Registers handed;
  Registers answer{.eax = 0xAAAA,
                   .ebx = 0xBBBB,
                   .ecx = 0xCCCC,
                   .edx = 0xDDDD,
                   .esi = 0xEEEE,
                   .edi = 0xFFFF,
                   .carry = false};
};

TEST(I386PortTrap, HandsEveryRegisterAndFlagOnUnchanged) {
  SimController controller;
  RecordingHost host;
  EmulatedModule module(controller, host);
  controller.regs().crtc[0x50] = 0xA8;
  Registers load{.eax = 1, .ebx = 0x1000};
  module.Call(module.Descriptor().ControlProcedure, load);
  ASSERT_FALSE(load.carry);
  CodeAddress trap = module.EntryAddress(EntryId::kMiscOutputTrap);

  for (uint32_t flags : {0x2u | kArithmeticAndDirection, 0x2u | kZero, 0x2u | kCarry | kSign}) {
    SCOPED_TRACE(flags);
    const Registers in{.eax = 0x12345667,
                       .ebx = 0x2000,
                       .ecx = 0xABCD0004,
                       .edx = 0x0BADF00D,
                       .esi = 0x5A5A5A5A,
                       .edi = 0xC3C3C3C3,
                       .carry = (flags & kCarry) != 0};
    Registers regs = in;
    module.CallWithFlags(trap, regs, flags);
    EXPECT_EQ(host.handed_to, RecordingHost::kPrevious);
    EXPECT_EQ(host.handed, in);
    EXPECT_EQ(module.port_handler_flags() & kArithmeticAndDirection, flags & ~0x2u);
    EXPECT_EQ(regs, host.answer) << "the trap returns what the previous handler left";
  }
}

TEST(I386Guards, ARunawayCallStopsAtTheInstructionLimit) {
  SimController controller;
  SimHost host;
  EmulatedModule module(controller, host, /*instruction_limit=*/50);
  controller.regs().crtc[0x50] = 0xA8;
  Registers regs{.eax = 1, .ebx = 0x1000};
  try {
    module.Call(module.Descriptor().ControlProcedure, regs);
    FAIL() << "a call longer than the limit returned";
  } catch (const EmulationFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("did not return within 50 instructions"));
  }
}

TEST(I386Guards, CodeOutsideTheImageIsAFault) {
  SimController controller;
  SimHost host;
  EmulatedModule module(controller, host);
  Registers regs;
  EXPECT_THROW(module.Call(0x00700000, regs), EmulationFault);
  // The engine stays usable for the next call.
  Registers load{.eax = 0};
  module.Call(module.Descriptor().ControlProcedure, load);
  EXPECT_FALSE(load.carry);
}

// State set from outside (as tests of single entries do) reaches the image before its next call.
TEST_F(I386Test, StateWrittenBetweenCallsReachesTheImage) {
  ASSERT_TRUE(Load());
  platform_.state().ChipId = 0x90;
  Registers regs = platform_.host().CallSlot(42, {});
  EXPECT_EQ(regs.eax, 0x90u);
  EXPECT_EQ(module().State().ChipId, 0x90);
}

// The instructions of a disassembly (objdump -d, AT&T syntax) that call or jump through a
// register or memory: a port access or a host service reached through a table of functions
// would be one of them.
std::vector<std::string> IndirectTransfers(const std::string& disassembly) {
  static const std::regex kIndirect(R"(\t(call|jmp)l?\s+\*)");
  std::vector<std::string> found;
  size_t at = 0;
  while (at < disassembly.size()) {
    size_t end = disassembly.find('\n', at);
    if (end == std::string::npos) end = disassembly.size();
    std::string line = disassembly.substr(at, end - at);
    if (std::regex_search(line, kIndirect)) found.push_back(line);
    at = end + 1;
  }
  return found;
}

TEST(I386ImageCode, IndirectTransfersAreRecognised) {
  const struct {
    const char* line;
    bool indirect;
  } kCases[] = {
      {"  101b4a:\tcall   *%eax", true},
      {"  101b4a:\tcall   *0x8(%edx)", true},
      {"  101b4a:\tcalll  *0x8(%edx)", true},
      {"  101b4a:\tjmp    *0x101c00(,%eax,4)", true},
      {"  101b4a:\tcall   101c40 <_ZN7qormini12RestoreBankERNS_6DeviceE>", false},
      {"  101b4a:\tjmp    101c40 <_ZN7qormini12RestoreBankERNS_6DeviceE+0x12>", false},
      {"  101b4a:\tout    %al,(%dx)", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IndirectTransfers(c.line).size(), c.indirect ? 1u : 0u) << c.line;
  }
}

std::string Disassemble(const char* elf) {
  std::string command = std::string(QORMINI_OBJDUMP) + " -d --no-show-raw-insn " + elf;
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

// Every port access is an IN or OUT in place and every host service an `int 0x20`: the image
// calls and jumps only to fixed addresses.
TEST(I386ImageCode, CallsAndJumpsOnlyToFixedAddresses) {
  const std::string code = Disassemble(QORMINI_I386_ELF);
  ASSERT_THAT(code, HasSubstr("out    %al,(%dx)")) << "no disassembly of " << QORMINI_I386_ELF;
  EXPECT_THAT(code, HasSubstr("in     (%dx),%al"));
  EXPECT_THAT(code, HasSubstr("int    $0x20"));
  EXPECT_THAT(IndirectTransfers(code), IsEmpty());
}

}  // namespace
}  // namespace qormini::sim
