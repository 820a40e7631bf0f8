/*
 * Finds out what the driver does with whole sets of desktop modes and how that differs between two
 * setups. The heights come from the refresh tables; the depth classes, rates, forced bits and sync
 * positions come from running the driver through a ModeProbe. Survey collects these for one setup,
 * ChangedModes compares it with another, and the text functions at the end word the differences.
 */
#include "tools/qorsim/running/mode_survey.h"

#include <algorithm>
#include <set>

#include "driver/timing/refresh_tables.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {

// The set sorts the heights and drops repeats across both tables. The marker for any other height
// is removed because it is not a height a mode could have.
std::vector<uint16_t> TableHeights() {
  std::set<uint32_t> heights;
  for (const RefreshRow& row : kFamily1RefreshTable) heights.insert(row.height);
  for (const RefreshRow& row : kFamily2RefreshTable) heights.insert(row.height);
  heights.erase(kAnyOtherHeight);
  return {heights.begin(), heights.end()};
}

// The listed sizes include two that the 4:3 rule would miss: 400 lines would give 533 and 1024
// would give 1365. Other heights follow the rule, so 864 gives 1152.
uint16_t HostWidthFor(uint16_t height) {
  switch (height) {
    case 400:
    case 480:
      return 640;
    case 600:
      return 800;
    case 768:
      return 1024;
    case 1024:
      return 1280;
    default:
      return static_cast<uint16_t>(height * 4 / 3);
  }
}

namespace {

// Loads the driver and sets a mode on every call, so callers avoid asking when they can. Only the
// depth varies; size and ceiling are fixed.
uint8_t DepthClassOf(const ModeProbe& probe, uint8_t bpp) {
  return probe.SetMode({640, 480, bpp, 60}).state.DepthClass;
}

}  // namespace

// Groups the depths the driver treats alike. class_of and classes run in parallel, so a match's
// position in the first is the index of its group in the second, and each group keeps the order of
// kHostDepths.
std::vector<std::vector<uint8_t>> DepthClasses(const ModeProbe& probe) {
  std::vector<std::vector<uint8_t>> classes;
  std::vector<uint8_t> class_of;
  for (uint8_t bpp : kHostDepths) {
    uint8_t depth_class = DepthClassOf(probe, bpp);
    auto same = std::find(class_of.begin(), class_of.end(), depth_class);
    if (same == class_of.end()) {
      class_of.push_back(depth_class);
      classes.push_back({bpp});
    } else {
      classes[static_cast<size_t>(same - class_of.begin())].push_back(bpp);
    }
  }
  return classes;
}

// The first depth of each class stands for the rest, which gives one mode for each pair of height
// and class.
std::vector<DesktopMode> TableModes(const ModeProbe& probe, uint16_t ceiling) {
  std::vector<std::vector<uint8_t>> classes = DepthClasses(probe);
  std::vector<DesktopMode> modes;
  for (uint16_t height : TableHeights()) {
    for (const std::vector<uint8_t>& depths : classes) {
      modes.push_back({HostWidthFor(height), height, depths.front(), ceiling});
    }
  }
  return modes;
}

// The depth classes are compared last, and only for unequal depths, because each costs a run of
// the driver. The ceiling plays no part.
bool SameDriverMode(const ModeProbe& probe, const DesktopMode& a, const DesktopMode& b) {
  return a.x == b.x && a.y == b.y &&
         (a.bpp == b.bpp || DepthClassOf(probe, a.bpp) == DepthClassOf(probe, b.bpp));
}

// Runs the same mode set from two starting points, with the refresh registers all clear and all
// set. What comes out the same from both was forced by the driver.
ForcedRefreshBits ForcedBitsOf(const ModeProbe& probe, const DesktopMode& mode) {
  MachineSetup clear = probe.setup(), set = probe.setup();
  for (uint8_t reg : kRefreshRegisters) {
    clear.controller.seq[reg] = 0x00;
    set.controller.seq[reg] = 0xFF;
  }
  ModeProbe from_clear(std::move(clear), probe.factory());
  ModeProbe from_set(std::move(set), probe.factory());
  return ForcedBitsFrom(from_clear.SetMode(mode), from_set.SetMode(mode));
}

// A bit set after starting from 0x00 was set by the driver, and a bit clear after starting from
// 0xFF was cleared by it. If it sets bit 1 and clears bit 3, the runs end at 0x02 and 0xF7, giving
// set 0x02 and cleared 0x08.
ForcedRefreshBits ForcedBitsFrom(const ModeSetResult& from_clear, const ModeSetResult& from_set) {
  ForcedRefreshBits forced;
  forced.written = from_clear.refresh_written;
  if (!forced.written) return forced;
  for (size_t i = 0; i < 3; ++i) {
    forced.bits[i].set = from_clear.after.seq[kRefreshRegisters[i]];
    forced.bits[i].cleared = static_cast<uint8_t>(~from_set.after.seq[kRefreshRegisters[i]]);
  }
  return forced;
}

ModeOutcome OutcomeOf(const ModeProbe& probe, const DesktopMode& mode) {
  ModeProbe::Centered run = probe.SetModeAndCenter(mode);
  const DeviceState& set = run.mode_set.state;
  ModeOutcome outcome;
  outcome.rate = set.CurrentMode.RefreshRate;
  outcome.refresh_written = run.mode_set.refresh_written;
  outcome.overrides_in_force = set.AutomaticRefresh == 0;
  for (size_t i = 0; i < 3; ++i) outcome.refresh[i] = run.mode_set.after.seq[kRefreshRegisters[i]];
  // The second registration measures where the first centering moved the sync; the first one still
  // sees the positions the mode set left.
  outcome.hsync = run.second.MeasuredHorizontalSync;
  outcome.vsync = run.second.MeasuredVerticalSync;
  outcome.centering_name = set.CenteringValueName;
  return outcome;
}

// The vectors of a survey run in parallel: entry m of each belongs to modes[m], and ChangedModes
// relies on that.
ModeSurvey Survey(const ModeProbe& probe, const std::vector<DesktopMode>& modes) {
  ModeSurvey survey;
  survey.modes = modes;
  std::vector<std::vector<uint8_t>> classes = DepthClasses(probe);
  for (const DesktopMode& mode : modes) {
    auto depths = std::find_if(classes.begin(), classes.end(), [&](const auto& depths) {
      return std::find(depths.begin(), depths.end(), mode.bpp) != depths.end();
    });
    // A depth outside the host's list belongs to no class and stands alone.
    survey.depths.push_back(depths == classes.end() ? std::vector<uint8_t>{mode.bpp} : *depths);
    survey.outcomes.push_back(OutcomeOf(probe, mode));
    survey.forced.push_back(ForcedBitsOf(probe, mode));
  }
  return survey;
}

// Only the outcome is asked of the new setup. The forced bits are those of the survey, so the
// check below asks whether the new register values still hold them.
std::vector<ModeChange> ChangedModes(const ModeSurvey& before, const ModeProbe& after) {
  std::vector<ModeChange> changed;
  for (size_t m = 0; m < before.modes.size(); ++m) {
    ModeChange change{before.modes[m], before.depths[m], before.outcomes[m],
                      OutcomeOf(after, before.modes[m]), before.forced[m]};
    for (size_t i = 0; i < 3; ++i) {
      if (change.forced.written && !change.forced.bits[i].HeldBy(change.after.refresh[i])) {
        change.bits_kept = false;
      }
    }
    if (change.before.rate != change.after.rate || change.ChangesWhatItRunsAt()) {
      changed.push_back(std::move(change));
    }
  }
  return changed;
}

std::vector<ModeChange> ChangedModes(const ModeProbe& before, const ModeProbe& after,
                                     const std::vector<DesktopMode>& modes) {
  return ChangedModes(Survey(before, modes), after);
}

std::string ModeName(const DesktopMode& mode) {
  return Format("%ux%ux%u", unsigned{mode.x}, unsigned{mode.y}, unsigned{mode.bpp});
}

// Puts the other depths of the class after the mode's own, as in "1024x768x15/16".
std::string ModeName(const DesktopMode& mode, const std::vector<uint8_t>& depths) {
  std::string name = ModeName(mode);
  for (uint8_t bpp : depths) {
    if (bpp != mode.bpp) name += "/" + std::to_string(bpp);
  }
  return name;
}

std::string RateText(uint32_t rate) {
  return rate ? std::to_string(rate) + " Hz" : "the previous mode's rate";
}

// "0x1E bit 1 set, bit 3 clear": the bits the driver forces that the file holds otherwise.
std::string BitsChanged(const ModeChange& c) {
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    const ForcedBits& forced = c.forced.bits[i];
    // Keeps the forced bits whose value is not the forced one. With 0x02 forced set, a mask of
    // 0x0A and a register of 0x08, both bits differ: bit 3 is set though the driver clears it, and
    // bit 1 is clear though the driver sets it.
    uint8_t differ = static_cast<uint8_t>((c.after.refresh[i] ^ forced.set) & forced.mask());
    if (!c.forced.written || !differ) continue;
    text += (text.empty() ? "" : ", ") + Byte(kRefreshRegisters[i]);
    for (int bit = 7; bit >= 0; --bit) {
      if (!((differ >> bit) & 1)) continue;
      bool set = (c.after.refresh[i] >> bit) & 1;
      text += Format(" bit %d %s (the driver %s it)", bit, set ? "set" : "clear",
                     set ? "clears" : "sets");
    }
  }
  return text;
}

// The first part follows the colon after a space and later ones after a comma, so each part that
// is written switches the separator for the next.
std::string ChangeText(const ModeChange& c) {
  std::string text = ModeName(c.mode, c.depths) + ":";
  const char* separator = " ";
  if (c.before.rate != c.after.rate) {
    text += separator + RateText(c.before.rate) + " -> " + RateText(c.after.rate);
    separator = ", ";
  }
  if (!c.bits_kept) {
    text += separator + BitsChanged(c);
    if (c.before.rate == c.after.rate) text += ", read as the same rate";
    separator = ", ";
  }
  if (c.before.hsync != c.after.hsync) {
    text += Format("%shorizontal sync %u -> %u", separator, unsigned{c.before.hsync},
                   unsigned{c.after.hsync});
    separator = ", ";
  }
  if (c.before.vsync != c.after.vsync) {
    text += Format("%svertical sync %u -> %u", separator, unsigned{c.before.vsync},
                   unsigned{c.after.vsync});
  }
  return text;
}

}  // namespace qormini::qorsim
