// End-to-end runs of scenarios, checked in the JSON trace: the entries that answered, the port
// accesses in order, the host calls with their arguments, and the final state.
#include <gmock/gmock.h>

#include <sstream>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int kSeqIndex = 0x3C4, kSeqData = 0x3C5, kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;
constexpr int kMiscRead = 0x3CC;

Json In(int port, int value) {
  return Json::array({"in", port, value});
}
Json Out(int port, int value) {
  return Json::array({"out", port, value});
}

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

const char* const kStateFields[] = {
    "Initialised",
    "SystemVm",
    "ChipId",
    "VideoMemorySize",
    "VmBlockOffset",
    "SpecialVm1",
    "SpecialVm2",
    "ModeTransitionFlags",
    "DisplayDriverActive",
    "BankingEnabled",
    "SaveAreaBank",
    "SavedBank",
    "SavedLatchBank",
    "RegisteredMiscOutput",
    "CurrentMode",
    "DepthClass",
    "RefreshShadow",
    "AutomaticRefresh",
    "ProductKeyPath",
    "ProductKeyHandle",
    "HorizontalBase",
    "VerticalBase",
    "HorizontalShift",
    "VerticalShift",
    "MeasuredHorizontalSync",
    "MeasuredVerticalSync",
};

TEST(JsonTrace, EveryExampleGivesOneObjectPerEventAndTheFinalObjectInTheFixedShape) {
  for (const char* name : {"default.toml", "refused_load.toml", "refused_small_table.toml",
                           "modes.toml", "overrides.toml", "centering.toml", "banking.toml"}) {
    SCOPED_TRACE(name);
    Trace trace = TraceOfExample(name);
    ASSERT_FALSE(trace.events.empty());
    for (size_t i = 0; i < trace.events.size(); ++i) {
      const Json& ev = trace.events[i];
      EXPECT_EQ(ev["event"], i);
      std::string kind = ev["kind"];
      bool call = kind == "control" || kind == "slot" || kind == "trap";
      std::vector<std::string> expected = {"event", "kind"};
      if (kind == "slot") expected.push_back("slot");
      if (call) expected.push_back("entry");
      expected.insert(expected.end(), {"io", "host"});
      if (call) expected.push_back("regs");
      expected.insert(expected.end(), {"input", "host_results", "order", "changes", "notes"});
      EXPECT_EQ(Keys(ev), expected) << ev.dump();
      if (!call) {
        EXPECT_TRUE(ev["io"].empty());
        EXPECT_TRUE(ev["host"].empty());
      } else {
        EXPECT_EQ(Keys(ev["regs"]),
                  (std::vector<std::string>{"eax", "ebx", "ecx", "edx", "esi", "edi", "cf"}));
      }
    }
    const Json& f = trace.final_state;
    ASSERT_EQ(Keys(f), (std::vector<std::string>{"state", "seq", "crtc", "misc", "seq_index",
                                                 "crtc_index", "blocks", "notes"}));
    EXPECT_THAT(Keys(f["state"]), ElementsAreArray(kStateFields));
    EXPECT_EQ(f["seq"].size(), 256u);
    EXPECT_EQ(f["crtc"].size(), 256u);
    EXPECT_EQ(Keys(f["blocks"]), (std::vector<std::string>{"4096", "8192", "12288"}));
    for (const auto& block : f["blocks"]) EXPECT_EQ(block.size(), 50u);
  }
}

// Before the first call the driver's state is zero in every field, but for the product key
// path it starts from and the saved bank that is empty: a scenario without events ends there.
TEST(JsonTrace, TheDriverStartsAtZeroButForTheKeyPathAndTheEmptySavedBank) {
  Trace t = TraceOfText("");
  ASSERT_TRUE(t.events.empty());
  const Json& state = t.final_state["state"];
  EXPECT_EQ(Keys(state),
            std::vector<std::string>(std::begin(kStateFields), std::end(kStateFields)));
  for (const auto& [name, value] : state.items()) {
    SCOPED_TRACE(name);
    if (name == "ProductKeyPath") {
      EXPECT_EQ(value, "Config\\QOR\\Graphics");
    } else if (name == "SavedBank") {
      EXPECT_EQ(value, 0xFF);
    } else if (value.is_array()) {
      EXPECT_THAT(value, Each(0));
    } else {
      EXPECT_EQ(value, value.is_boolean() ? Json(false) : Json(0));
    }
  }
}

TEST(JsonTrace, RefusedChipThenALoadThenARepeatedInitialisation) {
  Trace t = TraceOfExample("refused_load.toml");
  ASSERT_EQ(t.events.size(), 8u);

  const Json& refused = t.events[0];
  EXPECT_EQ(refused["entry"], "DeviceInit");
  EXPECT_EQ(refused["regs"]["cf"], 1);
  // The CRTC index is saved, register 0x50 read, the index put back; no sequencer access.
  EXPECT_THAT(refused["io"], ElementsAre(In(kCrtcIndex, 0x11), Out(kCrtcIndex, 0x50),
                                         In(kCrtcData, 0x80), Out(kCrtcIndex, 0x11)));
  EXPECT_EQ(refused["host"], Json::parse(R"([["_MapPhysToLinear", 655360, 65536, 0]])"));

  // Before a load, slots and the trap reach the host's own code, which changes nothing.
  EXPECT_EQ(t.events[1]["entry"], "host default");
  EXPECT_EQ(t.events[1]["regs"],
            Json::parse(R"({"eax":0,"ebx":0,"ecx":0,"edx":0,"esi":0,"edi":0,"cf":1})"));
  EXPECT_EQ(t.events[2]["entry"], "host default");
  EXPECT_TRUE(t.events[2]["host"].empty());

  EXPECT_EQ(t.events[4]["entry"], "DeviceInit");
  EXPECT_EQ(t.events[4]["regs"]["cf"], 0);
  EXPECT_EQ(t.events[5]["entry"], "ControlProcedure");
  EXPECT_TRUE(t.events[5]["io"].empty());
  EXPECT_EQ(t.events[5]["regs"]["cf"], 0);
  EXPECT_EQ(t.events[6]["entry"], "GetChipId");
  EXPECT_EQ(t.events[6]["regs"]["eax"], 0xB0);

  // The trap records the byte and hands the access on with the registers it was given.
  const Json& trap = t.events[7];
  EXPECT_EQ(trap["entry"], "MiscOutputTrap");
  EXPECT_EQ(trap["host"], Json::parse(R"([["previous handler", 8192, 4, 99, 1]])"));
  EXPECT_EQ(t.final_state["blocks"]["8192"][4], 0x63);
  EXPECT_EQ(t.final_state["state"]["Initialised"], true);
  EXPECT_EQ(t.final_state["state"]["ChipId"], 0xB0);
}

TEST(JsonTrace, RefusalsOfTheHostAndWhereTheBlocksAreRead) {
  // The mapping fails: refused before any port access.
  Trace map =
      TraceOfText("[controller]\nchip = 0xA8\n[host]\nmap_fails = true\n[[event]]\ncontrol = 1\n");
  ASSERT_EQ(map.events.size(), 1u);
  EXPECT_TRUE(map.events[0]["io"].empty());
  EXPECT_EQ(map.events[0]["entry"], "DeviceInit");
  EXPECT_EQ(map.events[0]["regs"]["cf"], 1);
  // Only the system VM was recorded; every other field keeps its value at load: 0, but for
  // the saved bank (0xFF, none) and the product key path.
  for (const auto& [name, value] : map.final_state["state"].items()) {
    if (name == "SystemVm") {
      EXPECT_EQ(value, 0x1000);
    } else if (name == "SavedBank") {
      EXPECT_EQ(value, 0xFF);
    } else if (name == "ProductKeyPath") {
      EXPECT_EQ(value, "Config\\QOR\\Graphics");
    } else if (name == "Initialised") {
      EXPECT_EQ(value, false);
    } else if (value.is_array()) {
      EXPECT_THAT(value, Each(0)) << name;
    } else {
      EXPECT_EQ(value, 0) << name;
    }
  }

  // No control-block area: the blocks are read at cb_offset, here 0.
  Trace no_area = TraceOfText(
      "[controller]\nchip = 0xA8\n[host]\ncb_offset = 0\ncontrol_block_fill = 0x5A\n"
      "[[event]]\ncontrol = 1\n");
  ASSERT_EQ(no_area.events.size(), 1u);
  ASSERT_FALSE(no_area.events[0]["host"].empty());
  EXPECT_EQ(no_area.events[0]["regs"]["cf"], 1);
  EXPECT_EQ(no_area.events[0]["host"].back()[0], "_Allocate_Device_CB_Area");
  EXPECT_EQ(no_area.final_state["blocks"]["4096"], Json(std::vector<int>(50, 0x5A)));

  // Too small a dispatch table: the area was reserved, the blocks are read at its offset.
  Trace small = TraceOfExample("refused_small_table.toml");
  ASSERT_GE(small.events.size(), 2u);
  ASSERT_FALSE(small.events[0]["host"].empty());
  EXPECT_EQ(small.events[0]["entry"], "DeviceInit");
  EXPECT_EQ(small.events[0]["regs"]["cf"], 1);
  EXPECT_EQ(small.events[0]["host"].back(), Json::parse(R"(["VDD_Get_Mini_Dispatch_Table"])"));
  EXPECT_EQ(small.events[1]["entry"], "host default");
  EXPECT_EQ(small.final_state["state"]["VmBlockOffset"], 0x200);
  EXPECT_EQ(small.final_state["blocks"]["8192"], Json(std::vector<int>(50, 0xEE)));
}

TEST(JsonTrace, StartUpCallsTheHostInOrderWithTheirArguments) {
  Trace t = TraceOfExample("default.toml");
  ASSERT_FALSE(t.events.empty());
  EXPECT_EQ(t.events[0]["entry"], "DeviceInit");
  EXPECT_EQ(t.events[0]["host"], Json::parse(R"([
    ["_MapPhysToLinear", 655360, 65536, 0],
    ["_RegOpenKey", "HKEY_CURRENT_CONFIG", "Display\\Settings"],
    ["_RegQueryValueEx", "svga_product"],
    ["_RegOpenKey", "HKEY_LOCAL_MACHINE", "Config\\Demo\\Graphics"],
    ["_RegQueryValueEx", "LinearAddress"],
    ["_Allocate_Device_CB_Area", 50, 0],
    ["VDD_Get_Mini_Dispatch_Table"],
    ["VDD_Takeover_VGA_Port", 962],
    ["VDD_Get_Special_VM_IDs"],
    ["VDD_Register_Virtual_Port", 43008, 2],
    ["VDD_Register_Virtual_Port", 43009, 2],
    ["VDD_Register_Virtual_Port", 43013, 2],
    ["VDD_Register_Virtual_Port", 43014, 2],
    ["VDD_Register_Virtual_Port", 43015, 2]])"));
  EXPECT_EQ(t.final_state["state"]["ProductKeyPath"], "Config\\Demo\\Graphics");
}

// The save of a VM's extended registers, access by access: the sequencer rows, the CRTC rows,
// each group inside its own index save, then the miscellaneous output.
TEST(JsonTrace, AfterAVgaModeTheVmsRegistersAreSavedInTheBlockOrder) {
  Trace t = TraceOfExample("default.toml");
  ASSERT_GT(t.events.size(), 10u);
  const Json& save = t.events[10];
  ASSERT_EQ(save["entry"], "AfterVgaMode");
  const Json& io = save["io"];
  const int seq_rows[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x17, 0x18, 0x19, 0x1D, 0x20, 0x21, 0x22,
                          0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D};
  const int crtc_rows[] = {0x30, 0x31, 0x40, 0x41, 0x42, 0x44, 0x45, 0x46, 0x47, 0x48};
  ASSERT_EQ(io.size(), 2 + 2 * 23 + 2 + 2 * 10 + 1u);
  size_t at = 0;
  auto expect = [&](const char* kind, int port) {
    EXPECT_EQ(io[at][0], kind) << "access " << at;
    EXPECT_EQ(io[at][1], port) << "access " << at;
    return io[at++][2];
  };
  Json seq_index = expect("in", kSeqIndex);
  for (int reg : seq_rows) {
    EXPECT_EQ(expect("out", kSeqIndex), reg);
    expect("in", kSeqData);
  }
  EXPECT_EQ(expect("out", kSeqIndex), seq_index);
  Json crtc_index = expect("in", kCrtcIndex);
  for (int reg : crtc_rows) {
    EXPECT_EQ(expect("out", kCrtcIndex), reg);
    expect("in", kCrtcData);
  }
  EXPECT_EQ(expect("out", kCrtcIndex), crtc_index);
  EXPECT_EQ(expect("in", kMiscRead), 0x67);

  const Json& block = t.final_state["blocks"]["8192"];
  ASSERT_EQ(block.size(), 50u);
  EXPECT_EQ(block[4], 0x67);   // the miscellaneous output read by the save
  EXPECT_EQ(block[5], 0x40);   // sequencer 0x10: 2 MB
  EXPECT_EQ(block[19], 0x04);  // sequencer 0x20 with the extended mode bit cleared
}

TEST(JsonTrace, TheDesktopModeSetChoosesItsRateAndReadsItsCenteringValue) {
  Trace t = TraceOfExample("default.toml");
  ASSERT_GE(t.events.size(), 3u);
  const Json& mode = t.events[2];
  ASSERT_EQ(mode["entry"], "PrepareModeTiming");
  ASSERT_GE(mode["io"].size(), 13u);
  EXPECT_EQ(mode["host"], Json::parse(R"([
    ["VDD_Get_DISPLAYINFO", 74],
    ["_RegOpenKey", "HKEY_LOCAL_MACHINE", "Config\\Demo\\Graphics"],
    ["_RegQueryValueEx", "AutoSelect"],
    ["_RegQueryValueEx", "A8,16,1024,768,75"]])"));
  // 75 Hz at 768 lines and 16 bpp: bits 3-2 of sequencer 0x1E set.
  EXPECT_EQ(mode["io"][12], Out(kSeqData, 0x0C));
  const Json& state = t.final_state["state"];
  EXPECT_EQ(state["CurrentMode"], Json::parse("[1024, 768, 16, 75]"));
  EXPECT_EQ(state["HorizontalBase"], 132);
  EXPECT_EQ(state["VerticalShift"], 2);
  EXPECT_EQ(t.final_state["seq"][0x1E], 0x0C);
}

struct ModeCase {
  const char* mode;  // displayinfo
  int rate;
  int seq1a, seq1b, seq1e;
};

// Chip 0xA8, 2 MB, the refresh registers 0 before the mode set.
const ModeCase kModeCases[] = {
    {"x = 640, y = 480, bpp = 8, ceiling = 89", 90, 0x04, 0x00, 0x00},
    {"x = 640, y = 480, bpp = 8, ceiling = 71", 72, 0x00, 0x01, 0x00},
    {"x = 640, y = 480, bpp = 15, ceiling = 50", 72, 0x00, 0x40, 0x00},
    {"x = 640, y = 480, bpp = 24, ceiling = 71", 72, 0x00, 0x00, 0x20},
    {"x = 800, y = 600, bpp = 16, ceiling = 75", 75, 0x01, 0x80, 0x00},
    {"x = 1024, y = 768, bpp = 8, ceiling = 70", 70, 0x00, 0x10, 0x00},
    {"x = 1280, y = 1024, bpp = 8, ceiling = 58", 86, 0x00, 0x00, 0x00},
    {"x = 1600, y = 1200, bpp = 32, ceiling = 100", 43, 0x00, 0x00, 0x00},
    {"x = 640, y = 400, bpp = 8, ceiling = 60", 70, 0x00, 0x00, 0x00},
};

TEST(JsonTrace, TheRateChosenForEachMode) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.mode);
    Trace t = TraceOfText(std::string("[controller]\nchip = 0xA8\nmemory_mb = 2\n[host]\n"
                                      "displayinfo = { ") +
                          c.mode + " }\n[[event]]\ncontrol = 1\n[[event]]\nslot = 28\n");
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.final_state["state"]["CurrentMode"][3], c.rate);
    // The three registers are written in order 0x1A, 0x1B, 0x1E, then the index put back.
    const Json& io = t.events[1]["io"];
    ASSERT_EQ(io.size(), 14u);
    EXPECT_THAT(std::vector<Json>(io.begin() + 7, io.end() - 1),
                ElementsAre(Out(kSeqIndex, 0x1A), Out(kSeqData, c.seq1a), Out(kSeqIndex, 0x1B),
                            Out(kSeqData, c.seq1b), Out(kSeqIndex, 0x1E), Out(kSeqData, c.seq1e)));
  }
}

TEST(JsonTrace, RegistryOverridesReplaceTheTableChoiceAndRenameTheCenteringValue) {
  Trace t = TraceOfExample("overrides.toml");
  ASSERT_GE(t.events.size(), 6u);
  ASSERT_GE(t.events[1]["io"].size(), 8u);
  ASSERT_GE(t.events[3]["io"].size(), 11u);
  auto queries = [&](size_t event) {
    std::vector<std::string> names;
    for (const Json& call : t.events[event]["host"]) {
      if (call[0] == "_RegQueryValueEx") names.push_back(call[1]);
    }
    return names;
  };
  EXPECT_THAT(queries(1),
              ElementsAre("AutoSelect", "Reg2A", "Reg2B", "Reg2E", "A8,16,1024,768,70"));
  EXPECT_THAT(std::vector<Json>(t.events[1]["io"].begin() + 7, t.events[1]["io"].end() - 1),
              ElementsAre(Out(kSeqIndex, 0x1A), Out(kSeqData, 0xF3), Out(kSeqIndex, 0x1B),
                          Out(kSeqData, 0x12), Out(kSeqIndex, 0x1E), Out(kSeqData, 0x08)));
  EXPECT_EQ(t.events[3]["io"][10], Out(kSeqData, 0xFF));  // "G1" is not hexadecimal
  EXPECT_THAT(queries(5), ElementsAre("AutoSelect", "A8,16,1024,768,75"));
  EXPECT_EQ(t.final_state["state"]["AutomaticRefresh"], 1);
  EXPECT_EQ(t.final_state["state"]["CurrentMode"][3], 75);
}

Json OutW(int port, int value) {
  return Json::array({"outw", port, value});
}

TEST(JsonTrace, SaveAreaBanksAndTheBankSelectPairs) {
  Trace t = TraceOfExample("banking.toml");  // 1 MB: banks 0 to 15
  ASSERT_GE(t.events.size(), 16u);
  EXPECT_TRUE(t.events[1]["io"].empty());  // no bank asked for yet: nothing selected

  struct Answer {
    size_t event;
    int bank, size, start;
  };
  for (const Answer& a : {Answer{2, 12, 0x10000, 0xC0000}, Answer{3, 13, 0x10000, 0xD0000},
                          Answer{4, 15, 0xF0001, 0xF0001}, Answer{5, 15, 0x8000, 0xF0000}}) {
    const Json& regs = t.events[a.event]["regs"];
    EXPECT_EQ(regs["eax"], a.bank) << a.event;
    EXPECT_EQ(regs["edx"], a.size) << a.event;
    EXPECT_EQ(regs["ecx"], a.start) << a.event;
    EXPECT_EQ(regs["cf"], 0) << a.event;
  }

  const int index = 0x19;  // where start-up left the sequencer index
  EXPECT_THAT(t.events[6]["io"],
              ElementsAre(In(kSeqIndex, index), Out(kSeqIndex, 0x16), In(kSeqData, 3),
                          Out(kSeqData, 15), OutW(kSeqIndex, 0x0F15), Out(kSeqIndex, index)));
  EXPECT_TRUE(t.events[7]["io"].empty());  // a bank is saved already
  EXPECT_THAT(t.events[8]["io"],
              ElementsAre(In(kSeqIndex, index), Out(kSeqIndex, 0x15), In(kSeqData, 15),
                          OutW(kSeqIndex, 0x0315), OutW(kSeqIndex, 0x0316), Out(kSeqIndex, index)));
  // Someone else moved the write bank: nothing is put back.
  EXPECT_THAT(t.events[11]["io"], ElementsAre(In(kSeqIndex, index), Out(kSeqIndex, 0x15),
                                              In(kSeqData, 7), Out(kSeqIndex, index)));
  EXPECT_EQ(t.events[15]["entry"], "GetCurrentBank");
  EXPECT_EQ(t.events[15]["regs"]["edx"], 15);  // the write bank, though the read bank is 9
  EXPECT_EQ(t.events[15]["regs"]["cf"], 1);
  EXPECT_EQ(t.final_state["state"]["SavedBank"], 0xFF);
}

TEST(JsonTrace, SlotsTheDriverDidNotFillAndTheCarryOfEachContract) {
  Trace t = TraceOfText(R"(
[controller]
chip = 0xA8
memory_mb = 4
[[event]]
control = 1
[[event]]
slot = 10
eax = 7
[[event]]
slot = 64
[[event]]
slot = 36
[[event]]
slot = 42
cf = 0
[[event]]
slot = 33
[[event]]
control = 2
ebx = 0x2000
)");
  ASSERT_EQ(t.events.size(), 7u);
  EXPECT_EQ(t.events[1]["entry"], "host default");
  EXPECT_EQ(t.events[1]["regs"]["eax"], 7);
  EXPECT_EQ(t.events[2]["entry"], "host default");
  EXPECT_EQ(t.events[3]["entry"], "GetVideoMemorySize");
  EXPECT_EQ(t.events[3]["regs"]["ecx"], 0x400000);
  EXPECT_EQ(t.events[3]["regs"]["cf"], 1);
  EXPECT_EQ(t.events[4]["regs"]["cf"], 0);  // no defined carry: it comes back as it went in
  EXPECT_EQ(t.events[5]["entry"], "GetCurrentBank");
  EXPECT_EQ(t.events[6]["entry"], "ControlProcedure");
  EXPECT_EQ(t.events[6]["regs"]["ebx"], 0x2000);
  EXPECT_EQ(t.events[6]["regs"]["cf"], 0);
}

TEST(JsonTrace, PokesAndDisplayChangesAreNotCallsAndReachTheMachine) {
  Trace t = TraceOfText(R"(
[[event]]
poke = "seq"
index = 0x15
value = 9
[[event]]
poke = "crtc_index"
value = 0x11
[[event]]
displayinfo = { x = 800 }
)");
  ASSERT_EQ(t.events.size(), 3u);
  EXPECT_EQ(t.final_state["seq"][0x15], 9);
  EXPECT_EQ(t.final_state["crtc_index"], 0x11);
  EXPECT_FALSE(t.events[2].contains("entry"));
}

}  // namespace
}  // namespace qormini::qorsim

namespace qormini::qorsim {
namespace {

// A product name given as bytes reaches the key path byte for byte. The trace stays valid JSON
// with each byte as the character of the same number, and the report shows no raw control byte.
constexpr std::string_view kBinaryProduct = R"(
[controller]
chip = 0xA8
seq = { "0x19" = 0x80 }
[registry."HKEY_CURRENT_CONFIG\\Display\\Settings"]
svga_product = [0x41, 0x12, 0xE9, 0x00]
[[event]]
control = 1
)";

// The fields added after the first ones: a reader can follow a run without replaying it.
TEST(JsonTrace, TheTraceStandsOnItsOwn) {
  Trace t = TraceOfExample("default.toml");
  ASSERT_GE(t.events.size(), 8u);
  const Json& initial = t.header["initial"];
  ASSERT_GE(initial["controller"]["crtc"].size(), 0x51u);
  ASSERT_FALSE(initial["registry"].empty());
  ASSERT_FALSE(initial["registry"][0]["values"].empty());
  EXPECT_EQ(t.header["version"], 1);
  EXPECT_EQ(initial["controller"]["crtc"][0x50], 0xA8);
  EXPECT_EQ(initial["host"]["dispatch_entries"], 64);
  EXPECT_EQ(initial["registry"][0]["key"], "HKEY_CURRENT_CONFIG\\Display\\Settings");
  EXPECT_EQ(
      initial["registry"][0]["values"][0],
      Json::parse(R"({"name":"svga_product","type":1,"bytes":[68,101,109,111,0],"text":"Demo"})"));

  // Start-up: the window is mapped before the first port access; each call's result stands at
  // the same place in host_results.
  const Json& init = t.events[0];
  EXPECT_EQ(init["input"], Json::parse(R"({"message":1,"regs":{"eax":1,"ebx":4096,"ecx":0,
                                           "edx":0,"esi":0,"edi":0,"cf":1}})"));
  ASSERT_EQ(init["order"].size(), init["io"].size() + init["host"].size());
  ASSERT_GE(init["order"].size(), 2u);
  ASSERT_GE(init["host_results"].size(), 3u);
  EXPECT_EQ(init["order"][0], "host");
  EXPECT_EQ(init["order"][1], "io");
  EXPECT_EQ(init["host_results"][0], Json::parse(R"({"address":3221880832})"));
  EXPECT_EQ(init["host_results"][1], Json::parse(R"({"error":0,"handle":65537})"));
  EXPECT_EQ(init["host_results"][2],
            Json::parse(R"({"error":0,"type":1,"size":5,"bytes":[68,101,109,111,0]})"));
  EXPECT_THAT(init["changes"]["seq"], ::testing::Contains(Json::array({0x14, 0x00, 0xE0})));
  EXPECT_EQ(init["changes"]["state"]["ChipId"], Json::array({0, 0xA8}));
  EXPECT_EQ(init["changes"]["seq_index"], Json::array({0x00, 0x1F}));

  // The trap's input, and the byte it left in the VM's block.
  ASSERT_GT(t.events.size(), 8u);
  const Json& trap = t.events[8];
  EXPECT_EQ(trap["input"]["vm"], 0x2000);
  EXPECT_EQ(trap["input"]["direction"], "out");
  EXPECT_EQ(trap["input"]["al"], 0x67);
  EXPECT_EQ(trap["changes"]["blocks"], Json::parse(R"({"8192":[[4,0,103]]})"));
  // A poke gives its target and value, and changes what it wrote: the protection of the timing
  // registers lifted first, then the horizontal sync.
  EXPECT_EQ(t.events[6]["input"], Json::parse(R"({"target":"crtc","index":17,"value":8})"));
  EXPECT_EQ(t.events[6]["changes"]["crtc"], Json::parse("[[17,136,8]]"));
  EXPECT_EQ(t.events[7]["input"], Json::parse(R"({"target":"crtc","index":4,"value":85})"));
  EXPECT_EQ(t.events[7]["changes"]["crtc"], Json::parse("[[4,128,85]]"));
  EXPECT_TRUE(t.final_state["notes"].empty());
}

TEST(TextOfTheDriver, BinaryRegistryBytesStayValidJsonAndReadBack) {
  Trace trace = TraceOfText(kBinaryProduct);
  ASSERT_EQ(trace.events.size(), 1u);
  EXPECT_EQ(trace.final_state["state"]["ProductKeyPath"],
            std::string("Config\\A\x12\u00e9\\Graphics"));
  EXPECT_THAT(trace.events[0]["host"],
              ::testing::Contains(Json::array(
                  {"_RegOpenKey", "HKEY_LOCAL_MACHINE", "Config\\A\x12\u00e9\\Graphics"})));
}

// Readers may compare lines as text, so every line is written as the JSON library writes it:
// compact, keys in order, only quote, backslash and control characters escaped.
TEST(TextOfTheDriver, EveryLineIsWrittenAsTheJsonLibraryWritesIt) {
  constexpr std::string_view kEscapes = R"(
[registry."HKEY_CURRENT_CONFIG\\Display\\Settings"]
"q\"b\\s\b\f\n\r\t\u0001\u001f\u007f/" = "\u0000x\u0002\u00e9\"\\\n"
[[event]]
control = 1
)";
  for (std::string_view scenario : {kBinaryProduct, kEscapes}) {
    std::ostringstream out, err;
    ProgramOptions options;
    options.json = true;
    ASSERT_EQ(RunScenarioText(scenario, "test.toml", options, out, err), kExitRan) << err.str();
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(Json::parse(line).dump(), line);
  }
}

TEST(TextOfTheDriver, TheReportEscapesBytesThatAreNotPrintable) {
  std::ostringstream out, err;
  ProgramOptions options;
  options.trace = true;
  ASSERT_EQ(RunScenarioText(kBinaryProduct, "test.toml", options, out, err), kExitRan);
  EXPECT_THAT(out.str(), ::testing::HasSubstr("Config\\A\\x12\\xE9\\Graphics"));
  EXPECT_EQ(out.str().find('\x12'), std::string::npos);
}

}  // namespace
}  // namespace qormini::qorsim
