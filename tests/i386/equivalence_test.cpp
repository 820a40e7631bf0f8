// The i386 image against the native build: the same host calls in the same order must give
// the same port accesses, host calls, registers and final state, call by call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/state/device_state_fields.h"
#include "sim/machine.h"
#include "tests/i386/placements.h"
#include "tests/support/io_log.h"

namespace qormini::sim {
namespace {

// Replays scripted lists of host calls on two builds of one driver and fails on any difference
// between them. A Sequence holds the setup and the calls; RunOn plays it on a fresh machine made
// by the given module factory and gathers an Outcome, and ExpectSameOutcome compares two of these.
// The native run is the reference, so a behaviour both builds share passes, whatever it is. A
// compile-time check on the field list supports the state comparison.
constexpr char kSettings[] = "HKEY_CURRENT_CONFIG\\Display\\Settings";

// What one host call showed.
struct Observed {
  // Registers as the call returned them, carry included.
  Registers regs;
  std::vector<PortAccess> io;
  std::vector<std::string> host;
};

// Everything kept from one run. It holds copies, because the machine it came from is gone once
// RunOn returns.
struct Outcome {
  std::vector<Observed> calls;
  ControllerRegisters controller;
  DeviceState state;
  // The first 50 bytes of the driver's control block area, one entry per VM in the order of
  // config.vms.
  std::vector<std::vector<uint8_t>> blocks;
  size_t default_traps = 0;
};

using Call = std::function<Registers(SimHost&)>;

Call Control(uint32_t message) {
  return [=](SimHost& h) { return h.SendControlMessage(message); };
}
// The registers are captured by value and each run passes a copy, so one Call can be replayed on
// many machines with the same input. Carry is set unless the caller gives its own registers.
Call Slot(uint32_t slot, Registers regs = {.carry = true}) {
  return [=](SimHost& h) { return h.CallSlot(slot, regs); };
}
Call Trap(VmHandle vm, bool output, uint8_t al) {
  return [=](SimHost& h) { return h.TrapMiscOutput(vm, output, al); };
}

// One script. configure changes the host before the machine is built, prepare changes the machine
// afterwards; either may be null and is then skipped.
struct Sequence {
  const char* name;
  std::function<void(HostConfig&)> configure;
  std::function<void(Machine&)> prepare;  // controller and registry before the first call
  std::vector<Call> calls;
};

Outcome RunOn(const Sequence& sequence, const ModuleFactory& module) {
  HostConfig config;
  if (sequence.configure) sequence.configure(config);
  Machine platform(config, module);
  // Default controller for every sequence; prepare runs after it and so can replace it.
  platform.controller().regs() = sim::ControllerFor(0xA8, 2);
  if (sequence.prepare) sequence.prepare(platform);

  Outcome out;
  for (const Call& call : sequence.calls) {
    // Cleared before each call, so that a difference is reported at the call that caused it and
    // not at all later ones.
    platform.ClearLogs();
    Observed seen;
    seen.regs = call(platform.host());
    seen.io = platform.controller().log();
    seen.host = Describe(platform.host().log());
    out.calls.push_back(std::move(seen));
  }
  out.controller = platform.controller().regs();
  const DeviceState& s = platform.state();
  out.state = s;
  // A zero offset in the state means no area was recorded there, for instance when no load took
  // place; the configured offset is read then, so the blocks are still compared.
  uint32_t offset = s.VmBlockOffset ? s.VmBlockOffset : config.cb_offset;
  for (VmHandle vm : config.vms)
    out.blocks.push_back(platform.host().ControlBlockBytes(vm, offset, 50));
  out.default_traps = platform.host().default_trap_accesses().size();
  return out;
}

// Every filled slot, with registers that the entries read, between the queries.
std::vector<Call> EverySlotAfterLoad() {
  std::vector<Call> calls = {Control(1), Control(0), Control(27)};
  const Registers inputs = {.eax = 0x11,
                            .ebx = 0x2000,
                            .ecx = 0x3000,
                            .edx = 0x44,
                            .esi = 0x1000,
                            .edi = 0x66,
                            .carry = true};
  // Slot 1 comes first because later entries depend on the bank state it sets up. State carries
  // over from call to call, so reordering the list changes what is exercised.
  for (uint32_t slot : {1u,  0u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u, 11u, 12u, 13u, 14u,
                        15u, 16u, 17u, 22u, 23u, 26u, 28u, 32u, 33u, 36u, 37u, 42u, 63u, 64u}) {
    calls.push_back(Slot(slot, inputs));
    // A second call with the carry clear and other registers: an entry that ignores its inputs or
    // forces the carry differs from one that passes them through. ECX varies by slot, 0x1F002A for
    // slot 42.
    calls.push_back(Slot(slot, {.ecx = 0x1F0000 + slot, .carry = false}));
  }
  calls.push_back(Trap(0x2000, true, 0x67));
  calls.push_back(Trap(0x3000, false, 0xE3));
  calls.push_back(Trap(0x7777, true, 0x01));  // a handle with no control block
  return calls;
}

const Sequence kSequences[] = {
    {"EverySlotAfterALoad", nullptr, nullptr, EverySlotAfterLoad()},
    {"CallsBeforeTheLoad",
     nullptr,
     nullptr,
     {Slot(42), Slot(1, {.ecx = 0x20000}), Trap(0x1000, true, 0x23), Control(1), Slot(42)}},
    {"ChipNotSupported",
     nullptr,
     [](Machine& p) {
       // Replaces the supported chip that RunOn has set, keeping the other registers as the base.
       p.controller().regs() = sim::ControllerFor(0xB8, 2, p.controller().regs());
       p.controller().regs().crtc_index = 0x11;
     },
     {Control(1), Slot(42), Control(27)}},
    {"MappingFails", [](HostConfig& c) { c.map_fails = true; }, nullptr, {Control(1), Slot(0)}},
    {"NoControlBlockArea", [](HostConfig& c) { c.cb_offset = 0; }, nullptr, {Control(27), Slot(8)}},
    {"DispatchTableTooSmall",
     [](HostConfig& c) { c.dispatch_entries = 48; },
     nullptr,
     {Control(1), Slot(42), Trap(0x2000, true, 0x5)}},
    {"RegistryConfiguration",
     nullptr,
     [](Machine& p) {
       auto& r = p.host().registry();
       r.SetValue(kSettings, "svga_product", RegistryData::FromText("Demo"));
       // The key path contains the product text set just above, "Demo".
       r.SetValue("HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics", "LinearAddress",
                  RegistryData::FromText("e012"));
       r.SetValue("HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics", "AutoSelect",
                  RegistryData::FromText("-1"));
       p.controller().regs().seq[0x19] = 0x80;
       p.controller().regs().crtc[0x50] = 0x90;
       p.controller().regs().seq[0x10] = 0xC0;
     },
     {Control(1), Slot(28), Slot(36), Slot(42)}},
    {"ProductTextThatDoesNotFit",
     nullptr,
     [](Machine& p) {
       // Twenty characters, twenty-one bytes with the terminator.
       p.host().registry().SetValue(kSettings, "svga_product",
                                    RegistryData::FromText("ABCDEFGHIJKLMNOPQRST"));
     },
     {Control(1), Slot(42)}},
    {"ControlBlocksFilledByTheHost", [](HostConfig& c) { c.control_block_fill = 0xA5; }, nullptr,
     EverySlotAfterLoad()},
};

// Found by GoogleTest through argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* os) {
  *os << sequence.name;
}

// The field list names every field, so the comparison below misses none: taken by offset, the
// listed fields leave no gap but alignment padding, up to the record's size. (A one-byte field
// kept in padding would still go unnoticed.)
struct FieldSpan {
  size_t offset;
  size_t size;
  size_t align;
};
constexpr FieldSpan kListedFields[] = {
#define QORMINI_FIELD_SPAN(field, shown) \
  {offsetof(DeviceState, field), sizeof(DeviceState::field), alignof(decltype(DeviceState::field))},
    QORMINI_DEVICE_STATE_FIELDS(QORMINI_FIELD_SPAN)
#undef QORMINI_FIELD_SPAN
};

// Rounds up to the next multiple of align: 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8, while 8
// stays 8.
constexpr size_t AlignedUp(size_t at, size_t align) {
  return (at + align - 1) / align * align;
}

// Walks the fields by offset, each having to start where the previous one ends, rounded up to its
// own alignment. After a field ending at 5, a 4-byte field must start at 8; if that one is missing
// from the list and the next starts at 12, the result is false. A field listed twice fails too, as
// its second offset lies before the end reached.
constexpr bool ListedFieldsTileTheRecord() {
  std::array<FieldSpan, std::size(kListedFields)> spans{};
  std::copy(std::begin(kListedFields), std::end(kListedFields), spans.begin());
  // The list need not follow the order of declaration.
  std::sort(spans.begin(), spans.end(),
            [](const FieldSpan& a, const FieldSpan& b) { return a.offset < b.offset; });
  size_t end = 0;
  for (const FieldSpan& span : spans) {
    if (span.offset != AlignedUp(end, span.align)) return false;
    end = span.offset + span.size;
  }
  // Catches a field missing at the end, unless it fits in the tail padding.
  return AlignedUp(end, alignof(DeviceState)) == sizeof(DeviceState);
}
static_assert(ListedFieldsTileTheRecord(), "a field of DeviceState is missing from its list");

// Field by field: the padding between fields holds nothing and may differ.
void ExpectSameState(const DeviceState& a, const DeviceState& b) {
#define QORMINI_EXPECT_SAME_FIELD(field, shown) \
  EXPECT_EQ(std::memcmp(&a.field, &b.field, sizeof a.field), 0) << #field;
  QORMINI_DEVICE_STATE_FIELDS(QORMINI_EXPECT_SAME_FIELD)
#undef QORMINI_EXPECT_SAME_FIELD
}

void ExpectSameOutcome(const Outcome& native, const Outcome& emulated) {
  // An assertion, not an expectation: the loop indexes both vectors by the native size.
  ASSERT_EQ(native.calls.size(), emulated.calls.size());
  for (size_t i = 0; i < native.calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(native.calls[i].regs, emulated.calls[i].regs);
    EXPECT_EQ(native.calls[i].io, emulated.calls[i].io);
    EXPECT_EQ(native.calls[i].host, emulated.calls[i].host);
  }
  EXPECT_EQ(native.controller, emulated.controller);
  ExpectSameState(native.state, emulated.state);
  EXPECT_EQ(native.blocks, emulated.blocks);
  EXPECT_EQ(native.default_traps, emulated.default_traps);
}

class Equivalence : public ::testing::TestWithParam<Sequence> {};

// At every placement of the module's objects.
TEST_P(Equivalence, NativeAndI386AgreeCallByCall) {
  // Run once and compared with every placement, since placement concerns only the image.
  const Outcome native = RunOn(GetParam(), NativeModuleFactory());
  for (const Placement& placement : kPlacements) {
    SCOPED_TRACE(placement.name);
    ExpectSameOutcome(native, RunOn(GetParam(), I386ModuleFactory(placement.Module())));
  }
}

// The emulated processor serves one machine after another: each must start from the image as
// loaded, whatever the machines before it left in memory, windows or registers.
TEST(EngineReuse, EverySequenceAgreesAgainAfterTheOthers) {
  // The second round lets even the first sequence follow all the others.
  for (int round = 1; round <= 2; ++round) {
    for (const Sequence& sequence : kSequences) {
      SCOPED_TRACE(std::string(sequence.name) + ", round " + std::to_string(round));
      // The two runs may be evaluated in either order; each builds and destroys its own machine,
      // so neither depends on the other.
      ExpectSameOutcome(RunOn(sequence, NativeModuleFactory()),
                        RunOn(sequence, I386ModuleFactory()));
    }
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(HandWritten, Equivalence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qormini::sim
