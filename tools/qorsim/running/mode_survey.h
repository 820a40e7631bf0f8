// Every desktop mode that the refresh tables name, asked of the driver at one monitor ceiling,
// with and without a registry file. The advice checks each file it is about to give this way,
// and `qorsim rates --registry` shows what a file does.
//
//   std::vector<ModeChange> changed = ChangedModes(without, with, TableModes(75));
//   for (const ModeChange& c : changed) ...  // c.mode, c.before.rate -> c.after.rate
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qorsim/running/mode_probe.h"

namespace qormini::qorsim {

// The colour depths the host describes desktop modes in, bits per pixel: every depth class.
inline constexpr uint8_t kHostDepths[] = {8, 15, 16, 24, 32};

// The heights that the driver's refresh tables name a block for, in either family.
std::vector<uint16_t> TableHeights();

// The width of the host's desktop mode of each height (the tables look at the height only).
uint16_t HostWidthFor(uint16_t height);

// The host depths grouped as the driver tells them apart (its depth class after a mode set),
// in the order of kHostDepths: {8}, {15}, {16}, {24, 32}.
std::vector<std::vector<uint8_t>> DepthClasses(const ModeProbe& probe);

// Every height of the refresh tables at the first depth of every depth class, at `ceiling`.
std::vector<DesktopMode> TableModes(const ModeProbe& probe, uint16_t ceiling);

// True when the driver treats the two modes alike: same resolution and depth class.
bool SameDriverMode(const ModeProbe& probe, const DesktopMode& a, const DesktopMode& b);

// Bits of one refresh register that a mode set forces, whatever the register held.
struct ForcedBits {
  uint8_t set = 0;
  uint8_t cleared = 0;

  uint8_t mask() const { return set | cleared; }
  bool HeldBy(uint8_t value) const { return (value & mask()) == set; }
};

// The bits the driver forces in each refresh register for `mode`: what comes out the same from
// registers all clear and all set. None where it does not write them.
struct ForcedRefreshBits {
  bool written = false;
  ForcedBits bits[3];  // sequencer 0x1A, 0x1B, 0x1E
};
ForcedRefreshBits ForcedBitsOf(const ModeProbe& probe, const DesktopMode& mode);
// The same from the two mode sets already run.
ForcedRefreshBits ForcedBitsFrom(const ModeSetResult& from_clear, const ModeSetResult& from_set);

// What the driver does for one mode on a fresh machine: the mode set, then the display driver's
// registration, which runs the centering sequence once.
struct ModeOutcome {
  uint32_t rate = 0;  // the rate the driver records; 0: none (the previous mode's rate stays)
  bool refresh_written = false;
  bool overrides_in_force = false;  // the driver read its register overrides
  uint8_t refresh[3] = {};          // sequencer 0x1A, 0x1B, 0x1E after the mode set
  uint16_t hsync = 0;               // the sync positions after the centering
  uint16_t vsync = 0;
  std::string centering_name;  // the centering value the driver looks up
};

ModeOutcome OutcomeOf(const ModeProbe& probe, const DesktopMode& mode);

struct ModeChange {
  DesktopMode mode;
  std::vector<uint8_t> depths;  // every depth of the mode's depth class, its own first
  ModeOutcome before, after;
  ForcedRefreshBits forced;  // what the driver sets for the mode without the file
  bool bits_kept = true;     // the file leaves those bits as the driver sets them

  // What the mode runs at changes: the refresh bits the driver sets for it, or the sync
  // positions. The rate the driver records can differ without it: with the overrides in force
  // it reads the rate from the bits, in some modes differently from the rate its table named,
  // and in modes where it sets no rate by itself it comes to read one.
  bool ChangesWhatItRunsAt() const {
    return !bits_kept || before.hsync != after.hsync || before.vsync != after.vsync;
  }
};

// What the driver does in each of some modes on one machine setup, kept to compare others with.
struct ModeSurvey {
  std::vector<DesktopMode> modes;
  std::vector<std::vector<uint8_t>> depths;  // each mode's depth class, its own depth first
  std::vector<ModeOutcome> outcomes;
  std::vector<ForcedRefreshBits> forced;
};
ModeSurvey Survey(const ModeProbe& probe, const std::vector<DesktopMode>& modes);

// The modes whose refresh bits, recorded rate or sync positions differ between the machines.
std::vector<ModeChange> ChangedModes(const ModeSurvey& before, const ModeProbe& after);
std::vector<ModeChange> ChangedModes(const ModeProbe& before, const ModeProbe& after,
                                     const std::vector<DesktopMode>& modes);

// "800x600x16", the way the command line names a mode.
std::string ModeName(const DesktopMode& mode);
// "800x600x24/32": a mode with every depth the driver treats alike.
std::string ModeName(const DesktopMode& mode, const std::vector<uint8_t>& depths);
// "60 Hz", or "the previous mode's rate" for 0.
std::string RateText(uint32_t rate);
// "800x600x16: 60 Hz -> 56 Hz", "... horizontal sync 132 -> 136", for a person.
std::string ChangeText(const ModeChange& change);

}  // namespace qormini::qorsim
