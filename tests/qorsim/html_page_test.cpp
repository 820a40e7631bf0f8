// The page of `qorsim --html`, loaded in a real browser (headless Chromium): its script runs
// without a console message, and the timing drawing puts every sync mark where the trace says
// the sync was. The sync positions are worked out here from the controller's own layout, by
// replaying the trace's port writes on the scenario's registers.
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The controller's CRTC register file as the trace's writes leave it.
struct Crtc {
  std::array<uint8_t, 256> regs{};
  uint8_t index = 0;

  void Replay(const nlohmann::json& access) {
    std::string kind = access[0];
    int port = access[1], value = access[2];
    if (kind == "out" && port == 0x3D4) index = static_cast<uint8_t>(value);
    if (kind == "out" && port == 0x3D5) regs[index] = static_cast<uint8_t>(value);
    if (kind == "outw" && port == 0x3D4) {
      index = static_cast<uint8_t>(value);
      regs[index] = static_cast<uint8_t>(value >> 8);
    }
  }
  // The sync starts: horizontal 9 bits (CRTC 0x04, bit 8 in 0x41 bit 4), vertical 11 bits
  // (CRTC 0x10, bits 8 and 9 in 0x07 bits 2 and 7, bit 10 in 0x40 bit 4).
  int Horizontal() const { return regs[0x04] | ((regs[0x41] >> 4) & 1) << 8; }
  int Vertical() const {
    return regs[0x10] | ((regs[0x07] >> 2) & 1) << 8 | ((regs[0x07] >> 7) & 1) << 9 |
           ((regs[0x40] >> 4) & 1) << 10;
  }
};

struct SyncMark {
  std::string axis;
  int event;
  std::string when;
  int position;
  double x;
};

struct Axis {
  double origin;
  double scale;
};

struct Browser {
  std::string dom;
  std::string log;  // what the browser wrote on standard error, console messages included
};

Browser LoadInChromium(const std::string& page, const std::string& screenshot) {
  // A folder of this process's own: a browser holds a lock on its profile, and another run of the
  // tests (another build's, say) may have one open at the same time.
  const std::string folder = ::testing::TempDir() + "qorsim_chromium_" + std::to_string(getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string profile = folder + "/profile";
  std::string flags =
      "--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--enable-logging=stderr --v=0 --user-data-dir=" +
      profile;
  std::string log_path = folder + "/chromium.log";
  std::string dom_path = folder + "/dom.html";
  std::string url = "file://" + std::filesystem::absolute(page).string();
  std::string dump =
      "chromium " + flags + " --dump-dom " + url + " >" + dom_path + " 2>" + log_path;
  EXPECT_EQ(std::system(dump.c_str()), 0) << ReadFile(log_path);
  Browser browser{ReadFile(dom_path), ReadFile(log_path)};
  std::string shot = "chromium " + flags + " --window-size=1100,1500 --screenshot=" + screenshot +
                     " " + url + " >/dev/null 2>>" + log_path;
  EXPECT_EQ(std::system(shot.c_str()), 0) << ReadFile(log_path);
  browser.log = ReadFile(log_path);
  std::filesystem::remove_all(folder);
  return browser;
}

std::vector<SyncMark> SyncMarks(const std::string& dom, std::map<std::string, Axis>& axes) {
  std::regex svg(
      "<svg class=\"timing\" data-axis=\"(\\w+)\" data-origin=\"([0-9.]+)\" "
      "data-scale=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), svg); it != std::sregex_iterator();
       ++it) {
    axes[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
  }
  std::regex rect(
      "<rect class=\"sync\" x=\"([0-9.]+)\"[^>]*data-event=\"(-?\\d+)\" "
      "data-when=\"(\\w+)\" data-position=\"(\\d+)\"");
  std::vector<SyncMark> marks;
  std::string axis;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), rect); it != std::sregex_iterator();
       ++it) {
    size_t svg_at = dom.rfind("data-axis=\"", static_cast<size_t>(it->position()));
    axis = dom.substr(svg_at + 11, dom.find('"', svg_at + 11) - svg_at - 11);
    marks.push_back(
        {axis, std::stoi((*it)[2]), (*it)[3], std::stoi((*it)[4]), std::stod((*it)[1])});
  }
  return marks;
}

std::string PageOf(const std::string& example) {
  ProgramOptions options;
  options.file = example;
  options.html = ::testing::TempDir() + "qorsim_grid_page.html";
  std::ostringstream report, err;
  EXPECT_EQ(RunProgram(options, report, err), kExitRan) << err.str();
  return ReadFile(options.html);
}

// Each event's notes come from its record: an event is marked noted, with one note line per
// note, exactly where the trace lists notes, whatever text its other lines quote.
TEST(HtmlPage, MarksTheNotesEachEventsTraceLists) {
  std::string quoting = ::testing::TempDir() + "qorsim_quoted_note.toml";
  std::ofstream(quoting) << "[[event]]\nregistry = { 'HKEY_LOCAL_MACHINE\\Config' = "
                            "{ 'note: not one' = '1' } }\n";
  for (const std::string& file :
       {ExamplePath("overrides.toml"), ExamplePath("centering.toml"), quoting}) {
    SCOPED_TRACE(file);
    std::string page = PageOf(file);
    ProgramOptions options;
    options.json = true;
    options.file = file;
    std::ostringstream out, err;
    ASSERT_EQ(RunProgram(options, out, err), kExitRan) << err.str();
    for (const Json& event : ParseTrace(out.str()).events) {
      std::string id = "<li id=\"event-" + event["event"].dump() + "\"";
      size_t start = page.find(id);
      ASSERT_NE(start, std::string::npos) << id;
      std::string item = page.substr(start, page.find("</li>", start) - start);
      size_t spans = 0;
      for (size_t at = item.find("<span class=\"note\">"); at != std::string::npos;
           at = item.find("<span class=\"note\">", at + 1)) {
        ++spans;
      }
      EXPECT_EQ(spans, event["notes"].size()) << item;
      EXPECT_EQ(item.find("noted\"") != std::string::npos, !event["notes"].empty()) << item;
    }
  }
}

TEST(HtmlPage, TheRegisterGridsHoldEveryRegisterAtItsIndex) {
  std::string html = PageOf(ExamplePath("default.toml"));
  EXPECT_THAT(html, HasSubstr("<tr><th></th><th>0</th><th>1</th><th>2</th>"));
  EXPECT_THAT(html, HasSubstr("</tr><tr><th>F0</th><td data-index=\"F0\">"));
  // Four grids: the sequencer and the CRTC, at the start and at the end.
  for (int index = 0; index < 256; ++index) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "<td data-index=\"%02X\"", index);
    size_t count = 0;
    for (size_t at = html.find(cell); at != std::string::npos; at = html.find(cell, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 4u) << cell;
  }
  // The registration moved the horizontal sync start from 0x84 to 0x80 (CRTC 0x04).
  EXPECT_THAT(html, HasSubstr("<td data-index=\"04\">84</td>"));
  EXPECT_THAT(html,
              HasSubstr("<td data-index=\"04\" class=\"changed\" title=\"0x04 was 0x84\">80</td>"));
}

TEST(HtmlPage, ChromiumShowsTheSyncMarksWhereTheTraceSaysWithoutAConsoleMessage) {
  ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0)
      << "chromium is missing: scripts/setup installs it";
  std::string example = ExamplePath("default.toml");
  std::string page = ::testing::TempDir() + "qorsim_page.html";
  ProgramOptions options;
  options.file = example;
  options.html = page;
  std::ostringstream report, trace, err;
  ASSERT_EQ(RunProgram(options, report, err), kExitRan) << err.str();
  options.html.clear();
  options.json = true;
  ASSERT_EQ(RunProgram(options, trace, err), kExitRan) << err.str();

  std::string html = ReadFile(page);
  EXPECT_THAT(html, Not(HasSubstr("<link")));  // nothing to fetch: no network
  EXPECT_THAT(html, Not(HasSubstr("url(")));
  EXPECT_THAT(html, Not(HasSubstr("src=")));

  std::string screenshot = ::testing::TempDir() + "qorsim_page.png";
  Browser browser = LoadInChromium(page, screenshot);
  EXPECT_THAT(browser.dom, HasSubstr("data-ready=\"yes\""));  // the page's script ran to its end
  EXPECT_THAT(browser.log, Not(HasSubstr("CONSOLE")));
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u);

  // Replay the trace: the sync positions before and after every event.
  Scenario scenario = *sim::ReadScenario(ReadFile(example), "").scenario;
  Crtc crtc{scenario.controller.crtc, scenario.controller.crtc_index};
  std::map<int, std::pair<std::array<int, 2>, std::array<int, 2>>> positions;  // before, after
  std::array<int, 2> start = {crtc.Horizontal(), crtc.Vertical()};
  std::istringstream lines(trace.str());
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (!object.contains("event")) continue;
    int number = object["event"];
    std::array<int, 2> before = {crtc.Horizontal(), crtc.Vertical()};
    const Event& ev = scenario.events[static_cast<size_t>(number)];
    const auto* poke = std::get_if<sim::PokeEvent>(&ev);
    if (poke && poke->target == sim::PokeTarget::kCrtc) crtc.regs[poke->index] = poke->value;
    for (const nlohmann::json& access : object["io"]) crtc.Replay(access);
    positions[number] = {before, {crtc.Horizontal(), crtc.Vertical()}};
  }
  std::array<int, 2> end = {crtc.Horizontal(), crtc.Vertical()};

  std::map<std::string, Axis> axes;
  std::vector<SyncMark> marks = SyncMarks(browser.dom, axes);
  ASSERT_EQ(axes.size(), 2u);
  size_t moves = 0;
  for (const SyncMark& mark : marks) {
    SCOPED_TRACE(mark.axis + " " + mark.when + " " + std::to_string(mark.event));
    size_t axis = mark.axis == "horizontal" ? 0 : 1;
    int expected = mark.when == "start"    ? start[axis]
                   : mark.when == "end"    ? end[axis]
                   : mark.when == "before" ? positions[mark.event].first[axis]
                                           : positions[mark.event].second[axis];
    EXPECT_EQ(mark.position, expected);
    EXPECT_NEAR(mark.x, axes[mark.axis].origin + expected * axes[mark.axis].scale, 0.01);
    if (mark.when == "after") {
      ++moves;
      EXPECT_NE(positions[mark.event].first[axis], positions[mark.event].second[axis]);
      // Only the driver's moves: the DOS program's pokes of CRTC 0x04 are no row of their own.
      EXPECT_TRUE(sim::IsCall(scenario.events[static_cast<size_t>(mark.event)]));
    }
  }
  // The default scenario moves both sync positions once, at the registration (slot 0).
  EXPECT_GE(moves, 2u);
}

}  // namespace
}  // namespace qormini::qorsim
