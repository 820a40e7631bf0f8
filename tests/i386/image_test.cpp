// The i386 image as the host meets it: its descriptor, the addresses it installs, the register
// and flag convention at its boundary, and the emulator's guards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver/binding/descriptor.h"
#include "driver/init/dispatch_slots.h"
#include "i386_image.h"
#include "sim/le_format.h"
#include "sim/machine.h"
#include "sim/ports.h"

namespace qormini::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class I386Test : public ::testing::Test {
 protected:
  bool Load() {
    platform_.controller().regs() = sim::ControllerFor(0xA8, 2, platform_.controller().regs());
    return !platform_.host().SendControlMessage(1).carry;
  }
  EmulatedModule& module() { return platform_.emulated(); }

  Machine platform_{HostConfig{}, I386ModuleFactory()};
};

TEST_F(I386Test, DescriptorNamesTheControlProcedureThunk) {
  const DeviceDescriptor& ddb = module().Descriptor();
  CodeAddress control = module().EntryAddress(EntryId::kControlProcedure);
  DeviceDescriptor expected = MakeDeviceDescriptor(control);
  EXPECT_EQ(std::memcmp(&ddb, &expected, sizeof ddb), 0);
  EXPECT_EQ(module().EntryAt(ddb.ControlProcedure), EntryId::kControlProcedure);
}

// The image installs the addresses of its own thunks, each the thunk of the right entry.
TEST_F(I386Test, InstallsItsThunkAddresses) {
  ASSERT_TRUE(Load());
  for (const DispatchSlot& slot : kDispatchSlots) {
    SCOPED_TRACE("slot " + std::to_string(slot.slot));
    CodeAddress address = platform_.host().SlotEntry(slot.slot);
    EXPECT_EQ(address, module().EntryAddress(slot.entry));
    EXPECT_EQ(module().EntryAt(address), slot.entry);
  }
  EXPECT_EQ(module().EntryAt(platform_.host().PortHandler(port::kMiscOutputWrite)),
            EntryId::kMiscOutputTrap);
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
  SetChip(controller.regs(), 0xA8);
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
  SetChip(controller.regs(), 0xA8);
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

// Code the image must not hold is stopped, and the fault says what it did. The image holds none
// of it, so the bytes go where a test can put them: the driver's state, which the module copies
// into the image before every call. Each piece ends with a RET that a guard must not let it reach,
// and has an address of its own: the engine, reused from module to module, keeps the code it
// translated at an address, and the image's own code never changes.
TEST(I386Guards, CodeThatLeavesTheHostsContractIsAFaultThatSaysWhat) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    const char* fault;
  };
  constexpr uint8_t kHostMemory[] = {0x00, 0x00, 0x40, 0x00};  // where the module lends it
  const Case kCases[] = {
      {"a word read from a port (mov dx, 0x3D5; in ax, dx)",
       {0x66, 0xBA, 0xD5, 0x03, 0x66, 0xED, 0xC3},
       "IN of 2 bytes from port 0x3D5"},
      {"a double word written to a port (mov dx, 0x3D4; out dx, eax)",
       {0x66, 0xBA, 0xD4, 0x03, 0xEF, 0xC3},
       "OUT of 4 bytes to port 0x3D4"},
      {"an interrupt other than the host's (int 0x21)", {0xCD, 0x21, 0xC3}, "interrupt 0x21"},
      {"a service the host does not have (int 0x20, service 0xFFFF)",
       {0xCD, 0x20, 0xFF, 0xFF, 0x00, 0x00, 0xC3},
       "unknown host service 0xFFFF"},
      {"a read of host memory the host has not lent (mov eax, [0x400000])",
       {0xA1, kHostMemory[0], kHostMemory[1], kHostMemory[2], kHostMemory[3], 0xC3},
       "read outside the host memory at 0x400000"},
      {"a write of it (mov [0x400000], eax)",
       {0xA3, kHostMemory[0], kHostMemory[1], kHostMemory[2], kHostMemory[3], 0xC3},
       "write outside the host memory at 0x400000"},
  };
  constexpr uint32_t kPieceSize = 16;
  static_assert(sizeof kCases / sizeof kCases[0] * kPieceSize <= sizeof(DeviceState));
  uint32_t offset = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SimController controller;
    SimHost host;
    EmulatedModule module(controller, host);
    std::memcpy(reinterpret_cast<uint8_t*>(&module.state()) + offset, c.code.data(), c.code.size());
    Registers regs;
    try {
      module.Call(module.StateAddress() + offset, regs);
      ADD_FAILURE() << "the call returned";
    } catch (const EmulationFault& fault) {
      EXPECT_THAT(fault.what(), HasSubstr(c.fault));
    }
    offset += kPieceSize;
  }
}

// A module file the loader takes but whose objects this build did not link where it says (here
// the data's link address moved) cannot be run: the entries' and the state's addresses would
// point elsewhere.
TEST(I386Guards, AModuleOfAnotherBuildIsRefused) {
  std::vector<uint8_t> bytes(std::begin(i386_image::kModule), std::end(i386_image::kModule));
  const uint32_t header = le::Dword(&bytes[le::kMzNewHeaderField]);
  const uint32_t data_row =
      header + le::Dword(&bytes[header + le::header::kObjectTable]) + le::kObjectRowSize;
  const uint32_t link_base = le::Dword(&bytes[data_row + le::object::kLinkBase]);
  le::PutDword(&bytes[data_row + le::object::kLinkBase], link_base + 0x10000);
  auto other = std::make_shared<const LeModule>(LoadLeModule(bytes, "other.vxd"));
  SimController controller;
  SimHost host;
  try {
    EmulatedModule module(controller, host, EmulatedModule::kDefaultInstructionLimit, other);
    FAIL() << "another build's module was run";
  } catch (const EmulationFault& fault) {
    EXPECT_THAT(fault.what(), HasSubstr("other.vxd: not this build's module"));
  }
}

// The count is of the instructions since counting was switched on, and there is none while it
// is off.
TEST(I386Guards, InstructionsAreCountedFromZeroEachTimeCountingStarts) {
  SimController controller;
  SimHost host;
  EmulatedModule module(controller, host);
  EXPECT_EQ(module.InstructionsExecuted(), std::nullopt);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    module.CountInstructions(true);
    EXPECT_EQ(module.InstructionsExecuted(), 0u);
    Registers regs;
    module.Call(module.EntryAddress(EntryId::kGetChipId), regs);
    EXPECT_GT(module.InstructionsExecuted().value_or(0), 0u);
    module.CountInstructions(false);
    EXPECT_EQ(module.InstructionsExecuted(), std::nullopt);
  }
}

// State set from outside (as tests of single entries do) reaches the image before its next call.
TEST_F(I386Test, StateWrittenBetweenCallsReachesTheImage) {
  ASSERT_TRUE(Load());
  platform_.mutable_state().ChipId = 0x90;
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
