// qorsim rates and advise, checked by round trip: the registry file that advise writes, applied
// in a scenario, gives in the trace the rate asked for and moves the sync by the amount asked,
// and every other mode set on the same machine keeps its rate and sync unless the advice names
// it; the refusals with their reasons and statuses; and a few cells of the rate table against
// the rows of the refresh tables, written by hand.
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/registry_file.h"
#include "tools/qorsim/asking/advise.h"
#include "tools/qorsim/asking/rates.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

struct Wish {
  const char* name;
  uint8_t chip;
  DesktopMode mode;
  int right, down;
  std::optional<uint32_t> rate;
  uint32_t expected_rate;  // what the trace must show after the mode set
};

// A controller with the mode's sync starts at horizontal 132 (CRTC 0x04 = 0x84) and vertical
// 770 (CRTC 0x10 = 0x02, bits 8 and 9 in CRTC 0x07 bits 2 and 7).
std::string ScenarioText(const Wish& w, const std::string& registry_file) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "registry_files = [\"%s\"]\n"
                "[controller]\nchip = %u\nmemory_mb = 2\n"
                "[controller.crtc]\n\"0x04\" = 0x84\n\"0x07\" = 0x84\n\"0x10\" = 0x02\n"
                "[host]\ndisplayinfo = { x = %u, y = %u, bpp = %u, ceiling = %u }\n"
                "[[event]]\ncontrol = 1\n[[event]]\nslot = 28\n[[event]]\nslot = 0\n",
                registry_file.c_str(), w.chip, w.mode.x, w.mode.y, w.mode.bpp, w.mode.ceiling);
  return text;
}

// What a shell command printed (its output and errors together) and its exit status.
struct Said {
  int status;
  std::string text;
};
Said RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "popen failed: " + command};
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  return {WEXITSTATUS(pclose(pipe)), text};
}

int Horizontal(const nlohmann::json& crtc) {
  return crtc[0x04].get<int>() | ((crtc[0x41].get<int>() >> 4) & 1) << 8;
}
int Vertical(const nlohmann::json& crtc) {
  int overflow = crtc[0x07];
  return crtc[0x10].get<int>() | ((overflow >> 2) & 1) << 8 | ((overflow >> 7) & 1) << 9 |
         ((crtc[0x40].get<int>() >> 4) & 1) << 10;
}

TEST(Advise, TheWrittenFileDoesWhatWasAskedInATrace) {
  const Wish wishes[] = {
      {"move right and down, A8", 0xA8, {1024, 768, 16, 75}, 4, 2, std::nullopt, 75},
      {"move left and up, 98", 0x98, {800, 600, 8, 72}, -3, -5, std::nullopt, 72},
      {"force 60 Hz, A8", 0xA8, {1024, 768, 16, 75}, 0, 0, 60, 60},
      {"force 72 Hz below the ceiling's choice, 88", 0x88, {640, 480, 8, 60}, 0, 0, 72, 72},
      {"force 70 Hz and move, B0", 0xB0, {1024, 768, 8, 60}, 2, -1, 70, 70},
      {"force 56 Hz, 90", 0x90, {800, 600, 16, 75}, 1, 0, 56, 56},
  };
  std::string dir = ::testing::TempDir();
  for (const Wish& w : wishes) {
    SCOPED_TRACE(w.name);
    AdviseRequest request;
    request.mode = w.mode;
    std::string scenario_text = ScenarioText(w, "qorsim_advice.reg");
    request.setup = {sim::ReadScenario(scenario_text, "").scenario->controller, {}};
    // No registry file yet: the setup has none.
    request.right = w.right;
    request.down = w.down;
    request.rate = w.rate;
    request.sync_from_controller = true;
    request.allow_other_modes = true;  // forcing 60 Hz at 16 bpp forces 15 bpp too
    Advice advice = Advise(request);
    ASSERT_EQ(advice.status, AdviceStatus::kGiven);
    ASSERT_FALSE(advice.registry.empty());
    std::ofstream(dir + "qorsim_advice.reg") << sim::WriteRegistryFile(advice.registry);
    std::ofstream(dir + "qorsim_advice.toml") << scenario_text;

    ProgramOptions options;
    options.file = dir + "qorsim_advice.toml";
    options.json = true;
    std::ostringstream out, err;
    ASSERT_EQ(RunProgram(options, out, err), kExitRan) << err.str();
    std::istringstream lines(out.str());
    nlohmann::json final_object;
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json object = nlohmann::json::parse(line);
      if (object.contains("final")) final_object = object["final"];
    }
    EXPECT_EQ(final_object["state"]["CurrentMode"][3], w.expected_rate);
    EXPECT_EQ(Horizontal(final_object["crtc"]), 132 - w.right);
    EXPECT_EQ(Vertical(final_object["crtc"]), 770 - w.down);
  }
}

// What the driver does in every mode of the refresh tables, each set on a machine of its own
// (a mode whose rate stays would otherwise show the rate of the mode before it), followed by the
// display driver's registration, which centres it.
struct ModeRun {
  uint32_t rate;
  uint16_t hsync, vsync;
};

const uint16_t kHeights[] = {400, 480, 600, 768, 1024, 1200};
const uint16_t kWidths[] = {640, 640, 800, 1024, 1280, 1600};
const uint8_t kDepths[] = {8, 15, 16, 24, 32};

std::vector<ModeRun> RunEveryMode(uint8_t chip, uint16_t ceiling,
                                  const std::vector<sim::RegistryKeyValues>& registry) {
  Scenario scenario;
  scenario.controller = MachineFor(chip, 2).controller;
  scenario.registry = registry;
  std::vector<ModeRun> runs;
  for (size_t h = 0; h < std::size(kHeights); ++h) {
    for (uint8_t bpp : kDepths) {
      Machine machine(scenario, NativeModuleFactory());
      machine.host().SendControlMessage(1);
      machine.host().config().display = {kWidths[h], kHeights[h], bpp, ceiling};
      machine.host().CallSlot(28, Registers{.carry = true});
      machine.host().CallSlot(0, Registers{.carry = true});
      const DeviceState& s = machine.state();
      runs.push_back({s.CurrentMode.RefreshRate, s.MeasuredHorizontalSync, s.MeasuredVerticalSync});
    }
  }
  return runs;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  return text;
}

// Every chip, every mode, every rate of the tables (and one they never give) at ceilings below,
// at and above the rates 60, 72 and 75: a given file sets the asked rate, and every other mode
// whose rate or sync comes out otherwise with the file is named in the advice; a refusal says
// why.
TEST(Advise, EveryFileKeepsEveryOtherModeOrNamesIt) {
  const uint32_t kRates[] = {43, 56, 60, 70, 72, 75, 86, 90, 100};
  const uint16_t kCeilings[] = {59, 60, 61, 71, 72, 73, 74, 75, 76};
  size_t given = 0, refused = 0, other_modes = 0;
  // 24 and 32 bits per pixel are one mode to the driver: forcing one forces the other.
  auto same_mode = [](size_t a, size_t b) {
    return a == b || (a / 5 == b / 5 && kDepths[a % 5] >= 24 && kDepths[b % 5] >= 24);
  };
  for (uint8_t chip : {0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0}) {
    for (size_t h = 0; h < std::size(kHeights); ++h) {
      for (uint8_t bpp : kDepths) {
        for (uint32_t rate : kRates) {
          for (uint16_t ceiling : kCeilings) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << unsigned{chip} << std::dec << " " << kWidths[h] << "x"
                         << kHeights[h] << "x" << unsigned{bpp} << " at " << ceiling << ": force "
                         << rate);
            AdviseRequest request;
            request.setup = MachineFor(chip, 2);
            request.mode = {kWidths[h], kHeights[h], bpp, ceiling};
            request.rate = rate;
            request.allow_other_modes = true;
            Advice advice = Advise(request);
            std::string words = Joined(advice.words);
            if (advice.status == AdviceStatus::kRefused) {
              ++refused;
              EXPECT_TRUE(advice.registry.empty());
              EXPECT_THAT(words, testing::ContainsRegex("no override is needed|cannot give|does "
                                                        "not read its refresh overrides|reads no "
                                                        "registry value"));
              continue;
            }
            ASSERT_EQ(advice.status, AdviceStatus::kGiven) << words;
            ++given;
            for (const ModeChange& change : advice.other_modes) {
              other_modes += change.ChangesWhatItRunsAt();
            }
            std::vector<ModeRun> without = RunEveryMode(chip, ceiling, {});
            std::vector<ModeRun> with = RunEveryMode(chip, ceiling, advice.registry);
            size_t asked =
                h * std::size(kDepths) +
                static_cast<size_t>(std::find(std::begin(kDepths), std::end(kDepths), bpp) -
                                    std::begin(kDepths));
            EXPECT_EQ(with[asked].rate, rate) << words;
            for (size_t m = 0; m < with.size(); ++m) {
              if (same_mode(m, asked)) continue;
              if (with[m].rate == without[m].rate && with[m].hsync == without[m].hsync &&
                  with[m].vsync == without[m].vsync) {
                continue;
              }
              std::string name = std::to_string(kWidths[m / 5]) + "x" +
                                 std::to_string(kHeights[m / 5]) + "x" +
                                 std::to_string(kDepths[m % 5] == 32 ? 24 : kDepths[m % 5]);
              EXPECT_THAT(words, testing::HasSubstr(name)) << "a mode changes unnamed";
            }
          }
        }
      }
    }
  }
  std::printf("advice given %zu times (%zu other modes changed with them), refused %zu times\n",
              given, other_modes, refused);
}

// What advise refuses, and why, with its status; the command line's own refusals.
TEST(Advise, RefusesWithAReasonAndAStatus) {
  struct Row {
    const char* arguments;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {"--chip 88 --mode 640x480x8 --ceiling 60 --rate 75", kExitAdviceRefused,
       "this chip cannot give 75 Hz in this mode; its refresh registers give 60, 72, 90 Hz"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --rate 75", kExitAdviceRefused,
       "programs 75 Hz in this mode at this ceiling by itself; no override is needed"},
      {"--chip 88 --mode 1280x1024x16 --ceiling 75 --rate 60", kExitAdviceRefused,
       "leaves the refresh registers alone (the previous mode's rate stays)"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --hsync 132 --vsync 770 --down 9",
       kExitAdviceRefused, "moves the vertical sync by 8 lines at most; a move of 9 lines"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --hsync 510 --vsync 770 --left 3",
       kExitAdviceRefused, "the horizontal sync would move to 513, outside the line"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --hsync 2 --vsync 770 --right 3",
       kExitAdviceRefused, "the horizontal sync would move to -1, outside the line"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --rate 60", kExitAdviceChangesOtherModes,
       "1024x768x15: 75 Hz -> 60 Hz"},
      {"--chip A8 --mode 1024x768x16 --ceiling 75 --hsync 132 --vsync 770 --right 12px",
       kExitUnreadable, "N pixels in steps of 8"},
      {"--scenario examples/refused_load.toml --rate 72", kExitAdviceRefused,
       "the driver refuses to load on this machine, so it reads no setting"},
      {"--scenario examples/default.toml --chip A8 --left 1", kExitUnreadable,
       "--chip and --memory cannot go with it"},
      {"--scenario examples/default.toml --memory 4 --left 1", kExitUnreadable,
       "--chip and --memory cannot go with it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    Said said = RunCommand("cd " QORSIM_SOURCE_DIR " && " QORSIM_BINARY " advise " +
                           std::string(row.arguments) + " -o /dev/null");
    EXPECT_EQ(said.status, row.status) << said.text;
    EXPECT_THAT(said.text, testing::HasSubstr(row.says));
  }
}

// Advice on a scenario starts from the registry a run of it sets up, in the same order: here the
// registry file puts the overrides in force, a second spelling of the key keeps them, and the
// last spelling takes them out again, so the driver's own 75 Hz stands and needs no file.
TEST(Advise, StartsFromTheRegistryARunSetsUp) {
  const std::string dir = ::testing::TempDir() + "advise_registry_order/";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "first.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics]\n"
                                      "\"AutoSelect\"=\"1\"\n";
  std::ofstream(dir + "s.toml")
      << "registry_files = [\"first.reg\"]\n"
         "[controller]\nchip = 0xA8\nmemory_mb = 2\n"
         "[host]\ndisplayinfo = { x = 1024, y = 768, bpp = 16, ceiling = 75 }\n"
         "[registry.\"HKEY_LOCAL_MACHINE\\\\Config\\\\qor\\\\Graphics\"]\n"
         "AutoSelect = \"0\"\nReg2A = \"C3\"\nReg2B = \"12\"\nReg2E = \"08\"\n"
         "[registry.\"HKEY_LOCAL_MACHINE\\\\Config\\\\QOR\\\\Graphics\"]\nAutoSelect = \"-1\"\n"
         "[[event]]\ncontrol = 1\n[[event]]\nslot = 28\n";

  ProgramOptions run;
  run.file = dir + "s.toml";
  run.json = true;
  std::ostringstream trace, run_err;
  ASSERT_EQ(RunProgram(run, trace, run_err), kExitRan) << run_err.str();
  EXPECT_THAT(trace.str(), testing::HasSubstr("\"CurrentMode\":[1024,768,16,75]"));

  Said said = RunCommand("cd " + dir + " && " QORSIM_BINARY " advise --scenario s.toml --rate 75 " +
                         "-o /dev/null");
  EXPECT_EQ(said.status, kExitAdviceRefused) << said.text;
  EXPECT_THAT(said.text,
              testing::HasSubstr("programs 75 Hz in this mode at this ceiling by itself"));
}

// A move given in pixels is the same advice as in character clocks, and the words say both.
TEST(Advise, PixelsAndClocksGiveTheSameFile) {
  AdviseRequest request;
  request.setup = MachineFor(0xA8, 2);
  request.mode = {1024, 768, 16, 75};
  request.hsync = 132;
  request.vsync = 770;
  request.right = 2;
  Advice advice = Advise(request);
  ASSERT_EQ(advice.status, AdviceStatus::kGiven) << Joined(advice.words);
  EXPECT_THAT(Joined(advice.words),
              testing::HasSubstr("moves the picture 2 character clocks (16 pixels) right"));
  EXPECT_THAT(Joined(advice.words), testing::HasSubstr("to 130, 770"));
}

// Cells of the rate table, from the rows of the refresh tables.
TEST(Rates, AFewCellsAsTheTablesGiveThem) {
  struct Cell {
    uint8_t chip;
    unsigned memory_mb;
    uint16_t width, height;
    uint8_t bpp;
    uint16_t ceiling;
    std::optional<uint32_t> rate;
    bool written;
  };
  const Cell cells[] = {
      {0x88, 2, 640, 480, 8, 89, 90, true},            // family 1, 480, class 0: L 90 at ceiling 89
      {0x88, 2, 640, 480, 8, 58, std::nullopt, true},  // below 60: the rate stays
      {0x90, 2, 800, 600, 24, 54, std::nullopt, false},    // class 3 below 56: leave
      {0x88, 2, 1280, 1024, 16, 75, std::nullopt, false},  // family 1, 1024, classes 1-3: leave
      {0xA8, 2, 1280, 1024, 8, 58, 86, true},              // family 2's lowest 1024 rate is 86 Hz
      {0xA0, 1, 640, 480, 24, 65535, 60, true},  // 1 MB at class 3: 60 whatever the ceiling
      {0xA0, 2, 640, 480, 24, 71, 72, true},
      {0xB0, 2, 1600, 1200, 32, 0, 43, true},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << std::hex << unsigned{c.chip} << " " << std::dec << c.height
                                    << "x" << unsigned{c.bpp} << " at " << c.ceiling);
    std::vector<RateRange> ranges = FindRates({{c.chip}, c.memory_mb, NativeModuleFactory()});
    auto range = std::find_if(ranges.begin(), ranges.end(), [&](const RateRange& r) {
      return r.mode.y == c.height && r.mode.bpp == c.bpp && r.mode.ceiling <= c.ceiling &&
             c.ceiling <= r.last_ceiling;
    });
    ASSERT_NE(range, ranges.end());
    EXPECT_EQ(range->outcome.rate, c.rate);
    EXPECT_EQ(range->outcome.written, c.written);
  }
  // Family 1 at 640x480x8, ceiling 89 and above: 0x1A bit 2 set and 0x1B bit 0 cleared.
  std::vector<RateRange> ranges = FindRates({{0x88}, 2, NativeModuleFactory()});
  auto top = std::find_if(ranges.begin(), ranges.end(), [](const RateRange& r) {
    return r.mode.y == 480 && r.mode.bpp == 8 && r.outcome.rate == 90u;
  });
  ASSERT_NE(top, ranges.end());
  EXPECT_EQ(top->outcome.bits[0].set, 0x04);
  EXPECT_EQ(top->outcome.bits[1].cleared, 0x01);
  EXPECT_EQ(top->last_ceiling, 65535);
}

}  // namespace
}  // namespace qormini::qorsim

namespace qormini::qorsim {
namespace {

// The table of docs/qorsim.md that tells a user where to read the sync starts off a machine
// names the bits where the driver measures them.
TEST(Advise, TheDocumentedSyncRegistersAreWhereTheDriverMeasures) {
  std::ifstream file(QORSIM_SOURCE_DIR "/docs/qorsim.md");
  std::stringstream page;
  page << file.rdbuf();
  for (bool horizontal : {true, false}) {
    std::string row = horizontal ? "| horizontal (character clocks) |" : "| vertical (lines) |";
    size_t at = page.str().find(row);
    ASSERT_NE(at, std::string::npos) << row;
    std::string line = page.str().substr(at, page.str().find('\n', at) - at);
    for (const SyncBitPlace& place : SyncBitPlaces()) {
      if (place.horizontal != horizontal) continue;
      std::string where = place.position_bit < 8
                              ? Format("| CRTC 0x%02X |", place.crtc)
                              : Format("bit %u: CRTC 0x%02X bit %d", unsigned{place.position_bit},
                                       place.crtc, __builtin_ctz(place.mask));
      EXPECT_THAT(line, testing::HasSubstr(where));
    }
  }
}

}  // namespace
}  // namespace qormini::qorsim
