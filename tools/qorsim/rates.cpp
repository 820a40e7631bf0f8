/*
 * Works out which refresh rate the driver picks at each monitor ceiling by running mode sets on
 * simulated machines and watching what comes out, then prints the findings as text, JSON or CSV.
 * FindRates hands each requested chip to AddRanges, which builds two probes that differ in their
 * starting refresh bits and walks heights, depths and ceilings in that order. Probe compares the
 * two runs, and SameOutcome decides whether a result lengthens the last range or opens a new one.
 * WriteText relies on that order: it expects the ranges of one chip and one mode to lie next to
 * each other.
 */
#include "tools/qorsim/rates.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "driver/init/control_procedure.h"
#include "driver/timing/refresh_tables.h"
#include "tools/qorsim/text.h"

namespace qormini::qorsim {
namespace {

// The colour depths that the host describes desktop modes in, bits per pixel.
constexpr uint8_t kHostDepths[] = {8, 15, 16, 24, 32};

// The width of the host's desktop mode of each height (the tables look at the height only).
uint16_t HostWidthFor(uint32_t height) {
  // 1024 needs its own case: the 4:3 rule of the default would give 1365, not 1280. The same rule
  // turns 864 into 1152.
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

// The heights that the refresh tables name a block for, in either family.
std::vector<uint16_t> TableHeights() {
  // The set sorts the heights and drops the ones that occur in both tables, so each height is
  // probed once per depth.
  std::set<uint32_t> heights;
  for (const RefreshRow& row : kFamily1RefreshTable) heights.insert(row.height);
  for (const RefreshRow& row : kFamily2RefreshTable) heights.insert(row.height);
  heights.erase(kAnyOtherHeight);
  return {heights.begin(), heights.end()};
}

// Ceilings 0 to 255 find every threshold; 65535 stands for every ceiling above.
std::vector<uint16_t> Ceilings() {
  std::vector<uint16_t> ceilings;
  for (unsigned c = 0; c <= 255; ++c) ceilings.push_back(static_cast<uint16_t>(c));
  ceilings.push_back(65535);
  return ceilings;
}

// One mode at one ceiling: run with every refresh bit clear and with every one set; the bits
// that come out the same both times are the ones the driver forces.
RateRange Probe(const ModeProbe& clear, const ModeProbe& set, const DesktopMode& mode) {
  ModeSetResult from_clear = clear.SetMode(mode);
  ModeSetResult from_set = set.SetMode(mode);
  RateRange range;
  range.mode = mode;
  range.last_ceiling = mode.ceiling;
  // The machine starts at rate 0, which no row records: 0 afterwards means the rate stays.
  uint32_t rate = from_clear.state.CurrentMode.RefreshRate;
  // The rate and the written flag come from the run that started with clear bits; the other run
  // serves the bit masks alone.
  if (rate) range.rate = rate;
  range.written = from_clear.refresh_written;
  // Example: a register that ends as 0x02 when started at 0x00 and as 0xFA when started at 0xFF
  // has bit 1 forced on and bits 0 and 2 forced off. A register left alone gives 0 in both masks.
  for (size_t i = 0; i < 3; ++i) {
    range.bits[i].set = from_clear.after.seq[kRefreshRegisters[i]];
    range.bits[i].cleared = static_cast<uint8_t>(~from_set.after.seq[kRefreshRegisters[i]]);
  }
  return range;
}

// Chip, mode and ceilings are not compared, so the caller has to see to it that both ranges belong
// to the same mode.
bool SameOutcome(const RateRange& a, const RateRange& b) {
  return a.rate == b.rate && a.written == b.written &&
         std::equal(
             std::begin(a.bits), std::end(a.bits), std::begin(b.bits),
             [](ForcedBits x, ForcedBits y) { return x.set == y.set && x.cleared == y.cleared; });
}

// The setup comes by value: filling its registers leaves the caller's copy as it was, so both
// probes can be made from one setup.
ModeProbe WithRefreshBits(MachineSetup setup, uint8_t value, const ModuleFactory& module) {
  for (uint8_t reg : kRefreshRegisters) setup.controller.seq[reg] = value;
  return ModeProbe(std::move(setup), module);
}

void AddRanges(const RatesRequest& request, uint8_t chip, std::vector<RateRange>& ranges) {
  MachineSetup setup = MachineFor(chip, request.memory_mb);
  ModeProbe clear = WithRefreshBits(setup, 0x00, request.module);
  ModeProbe set = WithRefreshBits(setup, 0xFF, request.module);
  // Each height costs 5 depths x 257 ceilings x 2 runs, which is 2570 mode sets.
  for (uint16_t height : TableHeights()) {
    for (uint8_t bpp : kHostDepths) {
      size_t first = ranges.size();
      for (uint16_t ceiling : Ceilings()) {
        RateRange range = Probe(clear, set, {HostWidthFor(height), height, bpp, ceiling});
        range.chip = chip;
        range.memory_mb = request.memory_mb;
        // The test against `first` keeps a mode's first ceiling from being folded into the last
        // range of the mode before it. If the outcome changes at 75 and then holds, the ranges are
        // 0-74 and 75-65535. An outcome that returns after a different one opens a range of its
        // own.
        if (ranges.size() > first && SameOutcome(ranges.back(), range)) {
          ranges.back().last_ceiling = ceiling;
        } else {
          ranges.push_back(range);
        }
      }
    }
  }
}

// "xxxxx1x0": what the driver forces in each bit, high bit first; x: kept as it was.
std::string BitPattern(ForcedBits bits) {
  std::string pattern;
  for (int bit = 7; bit >= 0; --bit) {
    // A bit in neither mask prints as x: set 0x04 with cleared 0x01 gives "xxxxx1x0".
    pattern += (bits.set >> bit) & 1 ? '1' : (bits.cleared >> bit) & 1 ? '0' : 'x';
  }
  return pattern;
}

std::string BitsText(const RateRange& r) {
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    if (!r.bits[i].set && !r.bits[i].cleared) continue;
    text += (text.empty() ? "" : "  ") + Byte(kRefreshRegisters[i]) + " " + BitPattern(r.bits[i]);
  }
  // "none" means that the registers were written without forcing a bit; WriteText has a different
  // text for registers that were not written at all.
  return text.empty() ? "none" : text;
}

std::string ModeName(const DesktopMode& mode) {
  return std::to_string(mode.x) + "x" + std::to_string(mode.y) + "x" + std::to_string(mode.bpp);
}

void WriteText(const std::vector<RateRange>& ranges, std::ostream& out) {
  const RateRange* previous = nullptr;
  for (const RateRange& r : ranges) {
    if (!previous || previous->chip != r.chip) {
      out << (previous ? "\n" : "") << "chip " << Byte(r.chip) << ", " << r.memory_mb
          << " MB of video memory\n";
      out << Format("  %-14s %-13s %-8s %s\n", "mode", "ceiling, Hz", "rate",
                    "sequencer bits written (x: kept)");
    }
    // Comparing the height is enough, because HostWidthFor derives the width from it.
    bool same_mode = previous && previous->chip == r.chip && previous->mode.y == r.mode.y &&
                     previous->mode.bpp == r.mode.bpp;
    std::string ceilings = std::to_string(r.mode.ceiling) + "-" + std::to_string(r.last_ceiling);
    std::string rate = r.rate ? std::to_string(*r.rate) + " Hz" : "stays";
    std::string bits = r.written ? BitsText(r) : "nothing written";
    out << Format("  %-14s %-13s %-8s %s\n", same_mode ? "" : ModeName(r.mode).c_str(),
                  ceilings.c_str(), rate.c_str(), bits.c_str());
    previous = &r;
  }
  out << "\nstays: the rate of the previous mode set stays in force (and in the centering value's "
         "name);\nnothing written: the refresh registers keep what they hold and the registry "
         "overrides are not read.\n";
}

nlohmann::json ToJson(const RateRange& r) {
  nlohmann::json bits = nlohmann::json::object();
  for (size_t i = 0; i < 3; ++i) {
    bits[Byte(kRefreshRegisters[i])] = {{"set", r.bits[i].set}, {"cleared", r.bits[i].cleared}};
  }
  // A rate that stays is null here and an empty column in the CSV, so that it cannot be taken for
  // a rate of 0 Hz.
  return {{"chip", r.chip},
          {"memory_mb", r.memory_mb},
          {"width", r.mode.x},
          {"height", r.mode.y},
          {"bpp", r.mode.bpp},
          {"ceiling_from", r.mode.ceiling},
          {"ceiling_to", r.last_ceiling},
          {"rate", r.rate ? nlohmann::json(*r.rate) : nlohmann::json(nullptr)},
          {"written", r.written},
          {"bits", bits}};
}

void WriteCsv(const std::vector<RateRange>& ranges, std::ostream& out) {
  out << "chip,memory_mb,width,height,bpp,ceiling_from,ceiling_to,rate,written,"
         "seq1a_set,seq1a_cleared,seq1b_set,seq1b_cleared,seq1e_set,seq1e_cleared\n";
  for (const RateRange& r : ranges) {
    // bpp is a uint8_t, which the stream would print as a character; the conversion to unsigned
    // makes it a number.
    out << Byte(r.chip) << "," << r.memory_mb << "," << r.mode.x << "," << r.mode.y << ","
        << unsigned{r.mode.bpp} << "," << r.mode.ceiling << "," << r.last_ceiling << ","
        << (r.rate ? std::to_string(*r.rate) : "") << "," << (r.written ? 1 : 0);
    // The masks follow the order of kRefreshRegisters, which has to match the seq1a, seq1b, seq1e
    // columns of the header.
    for (ForcedBits bits : r.bits) out << "," << Byte(bits.set) << "," << Byte(bits.cleared);
    out << "\n";
  }
}

}  // namespace

std::vector<uint8_t> KnownChips() {
  std::vector<uint8_t> chips;
  // The counter is wider than a byte, since a uint8_t could not pass 0xFF and end the loop.
  for (unsigned id = 0; id <= 0xFF; ++id) {
    Scenario scenario;
    scenario.controller = MachineFor(static_cast<uint8_t>(id), 1).controller;
    Machine machine(scenario, NativeModuleFactory());
    machine.host().SendControlMessage(kMsgDeviceInit);
    uint8_t chip = machine.state().ChipId;
    // Several ids can lead the driver to the same chip, so a chip is added at the first id that
    // yields it and skipped afterwards. Ids that the driver refuses leave Initialised false.
    if (machine.state().Initialised && std::find(chips.begin(), chips.end(), chip) == chips.end()) {
      chips.push_back(chip);
    }
  }
  return chips;
}

std::vector<RateRange> FindRates(const RatesRequest& request) {
  std::vector<RateRange> ranges;
  for (uint8_t chip : request.chips) AddRanges(request, chip, ranges);
  return ranges;
}

void WriteRates(const std::vector<RateRange>& ranges, RatesFormat format, std::ostream& out) {
  switch (format) {
    case RatesFormat::kText:
      WriteText(ranges, out);
      break;
    case RatesFormat::kJson: {
      // All ranges go into one array on a single line; with no ranges the output is "[]".
      nlohmann::json all = nlohmann::json::array();
      for (const RateRange& r : ranges) all.push_back(ToJson(r));
      out << all.dump() << "\n";
      break;
    }
    case RatesFormat::kCsv:
      WriteCsv(ranges, out);
      break;
  }
}

}  // namespace qormini::qorsim
