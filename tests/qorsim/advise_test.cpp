// qorsim rates and advise, checked by round trip: the registry file that advise writes, applied
// in a scenario, gives in the trace the rate asked for and moves the sync by the amount asked;
// and a few cells of the rate table against the rows of the refresh tables, written by hand.
#include <gmock/gmock.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/qorsim/advise.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/rates.h"
#include "tools/qorsim/registry_file.h"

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
    request.setup = {ReadScenario(scenario_text, "").scenario->controller, {}};
    // No registry file yet: the setup has none.
    request.right = w.right;
    request.down = w.down;
    request.rate = w.rate;
    request.sync_from_controller = true;
    Advice advice = Advise(request);
    ASSERT_FALSE(advice.registry.empty());
    std::ofstream(dir + "qorsim_advice.reg") << WriteRegistryFile(advice.registry);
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

TEST(Advise, SaysWhenTheChipCannotGiveTheRateOrTheMoveIsTooFar) {
  AdviseRequest request;
  request.setup = MachineFor(0x88, 2);
  request.mode = {640, 480, 8, 60};
  request.rate = 75;
  Advice advice = Advise(request);
  EXPECT_TRUE(advice.registry.empty());
  EXPECT_THAT(advice.words.back(), ::testing::HasSubstr("cannot give 75 Hz in this mode; its "
                                                        "refresh registers give 60, 72, 90 Hz"));

  request.rate.reset();
  request.setup = MachineFor(0xA8, 2);
  request.mode = {1024, 768, 16, 75};
  request.hsync = 132;
  request.vsync = 770;
  request.right = 1;
  request.down = 9;
  advice = Advise(request);
  EXPECT_THAT(
      advice.words,
      ::testing::Contains(::testing::HasSubstr("moves the vertical sync by 8 lines at most")));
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
    EXPECT_EQ(range->rate, c.rate);
    EXPECT_EQ(range->written, c.written);
  }
  // Family 1 at 640x480x8, ceiling 89 and above: 0x1A bit 2 set and 0x1B bit 0 cleared.
  std::vector<RateRange> ranges = FindRates({{0x88}, 2, NativeModuleFactory()});
  auto top = std::find_if(ranges.begin(), ranges.end(), [](const RateRange& r) {
    return r.mode.y == 480 && r.mode.bpp == 8 && r.rate == 90u;
  });
  ASSERT_NE(top, ranges.end());
  EXPECT_EQ(top->bits[0].set, 0x04);
  EXPECT_EQ(top->bits[1].cleared, 0x01);
  EXPECT_EQ(top->last_ceiling, 65535);
}

}  // namespace
}  // namespace qormini::qorsim
