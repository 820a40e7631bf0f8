// The checker catches what it claims to: each rule is shown a driver that breaks it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/hw/register_pair.h"
#include "tests/checker/checked_machine.h"
#include "tests/generator/scenario_generator.h"
#include "tests/support/io_log.h"

namespace qormini::sim {
namespace {

using port::kCrtcData, port::kCrtcIndex, port::kMiscOutputRead, port::kMiscOutputWrite,
    port::kSeqData, port::kSeqIndex;

std::vector<std::string> Rules(const std::vector<Fault>& faults) {
  std::vector<std::string> rules;
  for (const Fault& f : faults) rules.push_back(f.rule + ": " + f.detail);
  return rules;
}

struct PortCase {
  const char* what;
  std::vector<PortAccess> log;
  size_t faults;
};

TEST(CheckPortAccesses, FlagsAccessesOutsideTheRegisterMap) {
  ControllerRegisters before;
  before.crtc[0x11] = 0x8E;  // CRTC 0x00-0x07 protected
  const PortCase cases[] = {
      {"save, select, read, write back, restore",
       {In(kSeqIndex, 0x03), Out(kSeqIndex, 0x15), In(kSeqData, 0x02), Out(kSeqData, 0x04),
        Out(kSeqIndex, 0x03)},
       0},
      {"one-output select and write of a bank register", {OutW(kSeqIndex, 0x0715)}, 0},
      {"reads the miscellaneous output", {In(kMiscOutputRead, 0x67)}, 0},
      {"data read without selecting first", {In(kSeqData, 0x00)}, 1},
      {"CRTC data write without selecting first", {Out(kCrtcData, 0x00)}, 1},
      {"writes port 0x3C2", {Out(kMiscOutputWrite, 0x67)}, 1},
      {"touches a registered port", {In(0xA805, 0xFF)}, 1},
      {"reads a port outside the map", {In(0x3DA, 0x00)}, 1},
      {"word output at a data port", {OutW(kSeqData, 0x0715)}, 1},
      {"reads sequencer 0x1F, which is only written", {Out(kSeqIndex, 0x1F), In(kSeqData, 0)}, 1},
      {"writes the chip identification", {Out(kCrtcIndex, 0x50), Out(kCrtcData, 0xA8)}, 1},
      {"reads a CRTC register outside the map", {Out(kCrtcIndex, 0x43), In(kCrtcData, 0)}, 1},
      {"writes CRTC 0x04 while protected", {Out(kCrtcIndex, 0x04), Out(kCrtcData, 0x50)}, 1},
      {"lifts the protection, writes CRTC 0x04, puts it back",
       {Out(kCrtcIndex, 0x11), In(kCrtcData, 0x8E), Out(kCrtcData, 0x0E), Out(kCrtcIndex, 0x04),
        Out(kCrtcData, 0x50), Out(kCrtcIndex, 0x11), Out(kCrtcData, 0x8E)},
       0},
  };
  for (const PortCase& c : cases) {
    std::vector<Fault> faults;
    CheckPortAccesses(c.log, before, faults);
    EXPECT_EQ(faults.size(), c.faults) << c.what << "\n" << ::testing::PrintToString(Rules(faults));
  }
}

// A scenario that loads the driver and calls every kind of entry: slots that touch ports, a
// save and a trap for a VM with a block, a mode set.
Scenario EveryKindOfCall() {
  Scenario s;
  s.controller = ControllerFor(0xA8, 2);
  s.controller.crtc_index = 0x2C;
  s.controller.seq_index = 0x03;
  s.events = {ControlEvent{.message = 1}, SlotEvent{.slot = 1, .regs = {.ecx = 0x10000}},
              SlotEvent{.slot = 2},       SlotEvent{.slot = 8, .regs = {.ebx = 0x2000}},
              SlotEvent{.slot = 28},      TrapEvent{.output = true, .vm = 0x2000, .al = 0x67},
              SlotEvent{.slot = 42}};
  return s;
}

struct InjectedFault {
  const char* rule;
  std::function<void(Device&)> fault;
};

TEST(CheckedMachine, EachRuleCatchesADriverThatBreaksIt) {
  const InjectedFault cases[] = {
      {"port map",
       [](Device& d) {  // the register map allows 0x1A, but no entry here programs it
         SequencerScope seq(d.io);
         seq.Write(kSeq1A, 0);
       }},
      {"index ports", [](Device& d) { d.io.OutByte(kCrtcIndex, 0x77); }},
      {"port map", [](Device& d) { d.io.OutByte(kMiscOutputWrite, 0x01); }},
      {"port map", [](Device& d) { d.io.InByte(0xA800); }},
      {"crtc 0x11",
       [](Device& d) {
         CrtcScope crtc(d.io);
         crtc.Update(kCrtc11, 0, 0x01);
       }},
      {"vm blocks", [](Device& d) { d.host.ControlBlock(0x3000, 0x100, 50)[20] ^= 1; }},
      {"vm blocks", [](Device& d) { d.host.ControlBlock(0x2000, 0x100, 64)[55] ^= 1; }},
      {"trap",
       [](Device& d) {
         Registers regs;
         d.host.CallPortHandler(d.state.PreviousMiscOutputHandler, regs);
       }},
      {"host services",
       [](Device& d) {
         RegistryKey key;
         d.host._RegOpenKey(kHkeyLocalMachine, "Config\\QOR\\Graphics", &key);
       }},
      {"host services",  // once in a mode set, never elsewhere
       [](Device& d) {
         DISPLAYINFO info;
         d.host.VDD_Get_DISPLAYINFO(&info, DISPLAYINFO::kSize);
       }},
      {"host services", [](Device& d) { d.host.VDD_Register_Virtual_Port(kSeqIndex, 2); }},
      {"heap",
       [](Device&) {
         static int* volatile kept;  // volatile: the allocation cannot be optimised away
         kept = new int(1);
         delete kept;
       }},
      {"state", [](Device& d) { d.state.ModeTransitionFlags = 4; }},
  };
  for (const InjectedFault& c : cases) {
    Scenario s = EveryKindOfCall();
    s.host.vms = {0x1000, 0x2000, 0x3000};
    CheckedMachine machine(s);
    machine.InjectIntoEveryEntry(c.fault);
    machine.RunAll();
    // The first call that breaks a rule may break others too: the rule must be among them.
    std::vector<std::string> rules;
    for (const Violation& v : machine.violations()) rules.push_back(v.rule);
    EXPECT_THAT(rules, ::testing::Contains(c.rule));
  }
}

TEST(CheckedMachine, TrapThatAltersARegisterOrSkipsTheHandlerIsCaught) {
  // Runs as part of the trap only: the injected code sees the trap's registers through the
  // previous handler's record, so it breaks the hand-over by calling the handler a second time.
  Scenario s = EveryKindOfCall();
  s.events = {ControlEvent{.message = 1}, TrapEvent{.output = false, .vm = 0x2000, .al = 1}};
  CheckedMachine machine(s);
  machine.InjectIntoEveryEntry([](Device& d) {
    Registers regs{.ebx = 0x2000};
    d.host.CallPortHandler(d.state.PreviousMiscOutputHandler, regs);
  });
  machine.RunAll();
  ASSERT_FALSE(machine.violations().empty());
  EXPECT_EQ(machine.violations().front().rule, "trap");
}

TEST(CheckedMachine, CleanRunOfEveryKindOfCallHasNoViolation) {
  CheckedMachine machine(EveryKindOfCall());
  machine.RunAll();
  for (const Violation& v : machine.violations()) ADD_FAILURE() << v.rule << ": " << v.detail;
  EXPECT_EQ(machine.calls_checked(), 7u);
}

// Found by a fuzzing campaign (made from its input, cut down): the simulated host keeps every
// access that reaches its own handler of port 0x3C2 for the whole run, and a record that grew
// inside a trap counted against the driver as an allocation.
TEST(CheckedMachine, ManyTrapsHandedOnToTheHostAreNoAllocationOfTheDriver) {
  Scenario s = EveryKindOfCall();
  s.events = {ControlEvent{.message = 1}};
  for (int i = 0; i < 300; ++i) {
    s.events.push_back(TrapEvent{.output = true, .vm = 0x4000, .al = static_cast<uint8_t>(i)});
  }
  CheckedMachine machine(s);
  machine.RunAll();
  for (const Violation& v : machine.violations()) ADD_FAILURE() << v.rule << ": " << v.detail;
  EXPECT_EQ(machine.host().default_trap_accesses().size(), 300u);
}

TEST(ScenarioFile, WritesEveryKindOfEventInTheScenarioFormat) {
  Scenario s;
  s.controller.crtc[0x50] = 0xA8;
  s.registry = {{"HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics",
                 {{"LinearAddress", RegistryData::FromText("e0\"0")},
                  {"Reg2B", RegistryData::FromBytes({0x31, 0x00})}}}};
  s.events = {ControlEvent{.message = 1, .ebx = 0x2000},
              SlotEvent{.slot = 9, .regs = {.ebx = 0x2000, .carry = true}},
              TrapEvent{.output = false, .al = 0x67},
              PokeEvent{.target = PokeTarget::kCrtc, .index = 0x11, .value = 0x80},
              PokeEvent{.target = PokeTarget::kMisc, .value = 1},
              DisplayInfoEvent{.y = 0},
              RegistryEvent{{{"HKEY_CURRENT_CONFIG\\Display\\Settings", {}}}}};
  std::string toml = WriteScenario(s);
  for (const char* expected : {
           "[controller.crtc]\n\"0x50\" = 0xA8\n",
           "[registry.\"HKEY_LOCAL_MACHINE\\\\Config\\\\QOR\\\\Graphics\"]\n"
           "\"LinearAddress\" = \"e0\\\"0\"\n\"Reg2B\" = [0x31, 0x0]\n",
           "[[event]]\ncontrol = 0x1\nebx = 0x2000\n",
           "[[event]]\nslot = 9\neax = 0x0\nebx = 0x2000\necx = 0x0\nedx = 0x0\nesi = 0x0\n"
           "edi = 0x0\ncf = 1\n",
           "[[event]]\ntrap = \"in\"\nal = 0x67\n",
           "[[event]]\npoke = \"crtc\"\nindex = 0x11\nvalue = 0x80\n",
           "[[event]]\npoke = \"misc\"\nvalue = 0x1\n",
           "[[event]]\ndisplayinfo = { y = 0 }\n",
           "[[event]]\nregistry = { \"HKEY_CURRENT_CONFIG\\\\Display\\\\Settings\" = {} }\n",
       }) {
    EXPECT_NE(toml.find(expected), std::string::npos) << expected << "\nin\n" << toml;
  }
}

}  // namespace
}  // namespace qormini::sim
