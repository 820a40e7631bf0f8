/*
 * Runs the driver's own mode set to learn its refresh rates, then prints what was learned.
 * FindRates walks chips, then table heights, then colour depths, then ceilings, and folds
 * neighbouring ceilings with equal outcomes into one RateRange. Each outcome comes from two runs
 * that differ in the starting refresh registers, which separates forced bits from kept ones. The
 * writers rely on the order FindRates leaves: text headings and blank mode names depend on equal
 * chips and modes standing next to each other.
 */
#include "tools/qorsim/asking/rates.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "driver/init/control_procedure.h"
#include "driver/timing/refresh_tables.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

// Ceilings 0 to 255 find every threshold; 65535 stands for every ceiling above.
std::vector<uint16_t> Ceilings() {
  // Gives 257 values in rising order, which the folding in AddRanges needs, since it compares a
  // ceiling with the one just before it.
  std::vector<uint16_t> ceilings;
  for (unsigned c = 0; c <= 255; ++c) ceilings.push_back(static_cast<uint16_t>(c));
  ceilings.push_back(65535);
  return ceilings;
}

// One mode at one ceiling: run with every refresh bit clear and with every one set; the bits
// that come out the same both times are the ones the driver forces.
RateOutcome Probe(const ModeProbe& clear, const ModeProbe& set, const DesktopMode& mode) {
  ModeSetResult from_clear = clear.SetMode(mode);
  ModeSetResult from_set = set.SetMode(mode);
  RateOutcome outcome;
  // The machine starts at rate 0, which no row records: 0 afterwards means the rate stays.
  uint32_t rate = from_clear.state.CurrentMode.RefreshRate;
  if (rate) outcome.rate = rate;
  // Rate and written flag come from the run that began with clear bits; the second run serves the
  // bit comparison alone.
  outcome.written = from_clear.refresh_written;
  ForcedRefreshBits forced = ForcedBitsFrom(from_clear, from_set);
  std::copy(std::begin(forced.bits), std::end(forced.bits), outcome.bits);
  return outcome;
}

// Two absent registry outcomes compare equal, so without a file the plain outcome decides. With a
// file, a change on either side starts a new range, even when the other side stays the same.
bool SameOutcome(const RateRange& a, const RateRange& b) {
  return a.outcome == b.outcome && a.with_registry == b.with_registry;
}

// The setup is taken by value, so setting the three refresh registers leaves the caller's copy as
// it was and both probes of a pair can start from the same setup.
ModeProbe WithRefreshBits(MachineSetup setup, uint8_t value, const ModuleFactory& module) {
  for (uint8_t reg : kRefreshRegisters) setup.controller.seq[reg] = value;
  return ModeProbe(std::move(setup), module);
}

// The machines that answer for one chip: from refresh registers all clear and all set.
struct ProbePair {
  // Both probes must come from the same setup and differ in the refresh registers alone; any other
  // difference would show up as bits the driver seems to force.
  ModeProbe clear, set;

  ProbePair(const MachineSetup& setup, const ModuleFactory& module)
      : clear(WithRefreshBits(setup, 0x00, module)), set(WithRefreshBits(setup, 0xFF, module)) {}
  RateOutcome Run(const DesktopMode& mode) const { return Probe(clear, set, mode); }
};

void AddRanges(const RatesRequest& request, uint8_t chip, std::vector<RateRange>& ranges) {
  MachineSetup setup = MachineFor(chip, request.memory_mb);
  // This pair is built before the registry goes into the setup. Each probe gets its own copy, so
  // the assignment below does not reach it.
  ProbePair without(setup, request.module);
  std::optional<ProbePair> with;
  if (request.registry) {
    setup.registry = *request.registry;
    with.emplace(setup, request.module);
  }
  for (uint16_t height : TableHeights()) {
    for (uint8_t bpp : kHostDepths) {
      // Marks where this mode's ranges begin. Without it the first ceiling of a mode could be
      // folded into the last range of the mode or chip before it.
      size_t first = ranges.size();
      for (uint16_t ceiling : Ceilings()) {
        DesktopMode mode{HostWidthFor(height), height, bpp, ceiling};
        // The range opens with one ceiling at both ends. Each ceiling costs two mode sets, or four
        // with a registry file, so a mode takes 514 or 1028 of them.
        RateRange range{chip, request.memory_mb, mode, ceiling, without.Run(mode), std::nullopt};
        if (with) range.with_registry = with->Run(mode);
        if (ranges.size() > first && SameOutcome(ranges.back(), range)) {
          // Stretching moves the upper end alone; mode.ceiling keeps the first. If the outcome
          // changes at 75 and not again, the ranges are 0-74 and 75-65535. An outcome that returns
          // after a different one gets a range of its own.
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
  // With set 0x04 and cleared 0x01, bit 2 gives '1', bit 0 gives '0' and the other six give 'x':
  // the pattern above.
  std::string pattern;
  for (int bit = 7; bit >= 0; --bit) {
    pattern += (bits.set >> bit) & 1 ? '1' : (bits.cleared >> bit) & 1 ? '0' : 'x';
  }
  return pattern;
}

std::string BitsText(const RateOutcome& r) {
  // Two cases are kept apart: "nothing written" means the registers were not touched, "none" means
  // they were written but no bit was forced.
  if (!r.written) return "nothing written";
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    if (!r.bits[i].set && !r.bits[i].cleared) continue;
    text += (text.empty() ? "" : "  ") + Byte(kRefreshRegisters[i]) + " " + BitPattern(r.bits[i]);
  }
  return text.empty() ? "none" : text;
}

std::string RateColumn(const RateOutcome& r) {
  return r.rate ? std::to_string(*r.rate) + " Hz" : "stays";
}

void WriteText(const std::vector<RateRange>& ranges, std::string_view registry_name,
               std::ostream& out) {
  const RateRange* previous = nullptr;
  std::string with = "with " + std::string(registry_name);
  for (const RateRange& r : ranges) {
    // A new chip prints its heading and column titles again, with a blank line between chips but
    // not before the first.
    if (!previous || previous->chip != r.chip) {
      out << (previous ? "\n" : "") << "chip " << Byte(r.chip) << ", " << r.memory_mb
          << " MB of video memory\n";
      out << Format("  %-14s %-13s %-8s ", "mode", "ceiling, Hz", "rate");
      if (r.with_registry) out << Format("%-13s ", with.c_str());
      out << "sequencer bits written (x: kept)" << (r.with_registry ? ", and " + with : "") << "\n";
    }
    // Width is left out of the comparison because it is derived from the height. A repeated mode
    // gets a blank first column.
    bool same_mode = previous && previous->chip == r.chip && previous->mode.y == r.mode.y &&
                     previous->mode.bpp == r.mode.bpp;
    std::string ceilings = std::to_string(r.mode.ceiling) + "-" + std::to_string(r.last_ceiling);
    out << Format("  %-14s %-13s %-8s ", same_mode ? "" : ModeName(r.mode).c_str(),
                  ceilings.c_str(), RateColumn(r.outcome).c_str());
    std::string bits = BitsText(r.outcome);
    if (r.with_registry) {
      // "same" needs equal rate, written flag and bits. A file that alters just the bits therefore
      // shows the rate again, and the second bit list after the arrow.
      bool same = *r.with_registry == r.outcome;
      out << Format("%-13s ", same ? "same" : RateColumn(*r.with_registry).c_str());
      if (!same) bits += "  ->  " + BitsText(*r.with_registry);
    }
    out << bits << "\n";
    previous = &r;
  }
  out << "\nstays: the rate of the previous mode set stays in force (and in the centering value's "
         "name);\nnothing written: the refresh registers keep what they hold and the registry "
         "overrides are not read.\n";
  if (!registry_name.empty()) {
    out << "same: with the file the driver does what it does without it.\n";
  }
}

nlohmann::json ToJson(const RateOutcome& r) {
  nlohmann::json bits = nlohmann::json::object();
  for (size_t i = 0; i < 3; ++i) {
    bits[Byte(kRefreshRegisters[i])] = {{"set", r.bits[i].set}, {"cleared", r.bits[i].cleared}};
  }
  // A rate that stays is null and not 0, so a reader cannot take it for a programmed rate.
  return {{"rate", r.rate ? nlohmann::json(*r.rate) : nlohmann::json(nullptr)},
          {"written", r.written},
          {"bits", bits}};
}

nlohmann::json ToJson(const RateRange& r) {
  nlohmann::json range = {{"chip", r.chip},
                          {"memory_mb", r.memory_mb},
                          {"width", r.mode.x},
                          {"height", r.mode.y},
                          {"bpp", r.mode.bpp},
                          {"ceiling_from", r.mode.ceiling},
                          {"ceiling_to", r.last_ceiling}};
  // The plain outcome's keys are merged into the range object itself, while the registry outcome
  // is nested under its own key, because both use the same key names.
  range.update(ToJson(r.outcome));
  if (r.with_registry) range["with_registry"] = ToJson(*r.with_registry);
  return range;
}

void WriteCsvOutcome(const RateOutcome& r, std::ostream& out) {
  // A rate that stays is an empty field. The order here, rate, written, then set and cleared for
  // each register, must match kColumns in WriteCsvColumns.
  out << "," << (r.rate ? std::to_string(*r.rate) : "") << "," << (r.written ? 1 : 0);
  for (ForcedBits bits : r.bits) out << "," << Byte(bits.set) << "," << Byte(bits.cleared);
}

void WriteCsvColumns(const char* prefix, std::ostream& out) {
  constexpr const char* kColumns[] = {"rate",      "written",       "seq1a_set", "seq1a_cleared",
                                      "seq1b_set", "seq1b_cleared", "seq1e_set", "seq1e_cleared"};
  for (const char* column : kColumns) out << "," << prefix << column;
}

void WriteCsv(const std::vector<RateRange>& ranges, std::ostream& out) {
  out << "chip,memory_mb,width,height,bpp,ceiling_from,ceiling_to";
  WriteCsvColumns("", out);
  // The first range decides the header for the whole table. That holds for the ranges of one
  // FindRates call, where either all carry a registry outcome or none does.
  if (!ranges.empty() && ranges.front().with_registry) WriteCsvColumns("with_registry_", out);
  out << "\n";
  for (const RateRange& r : ranges) {
    out << Byte(r.chip) << "," << r.memory_mb << "," << r.mode.x << "," << r.mode.y << ","
        << unsigned{r.mode.bpp} << "," << r.mode.ceiling << "," << r.last_ceiling;
    WriteCsvOutcome(r.outcome, out);
    if (r.with_registry) WriteCsvOutcome(*r.with_registry, out);
    out << "\n";
  }
}

}  // namespace

bool RateOutcome::operator==(const RateOutcome& other) const {
  return rate == other.rate && written == other.written &&
         std::equal(
             std::begin(bits), std::end(bits), std::begin(other.bits),
             [](ForcedBits x, ForcedBits y) { return x.set == y.set && x.cleared == y.cleared; });
}

std::vector<uint8_t> KnownChips() {
  std::vector<uint8_t> chips;
  // Puts each possible identification into a controller and lets the driver initialise on it. What
  // counts is the ChipId the driver reports afterwards, so several identifications that lead to
  // one chip give a single entry, kept where it was first met.
  for (unsigned id = 0; id <= 0xFF; ++id) {
    Scenario scenario;
    scenario.controller = MachineFor(static_cast<uint8_t>(id), 1).controller;
    Machine machine(scenario, NativeModuleFactory());
    machine.host().SendControlMessage(kMsgDeviceInit);
    uint8_t chip = machine.state().ChipId;
    if (machine.state().Initialised && std::find(chips.begin(), chips.end(), chip) == chips.end()) {
      chips.push_back(chip);
    }
  }
  return chips;
}

std::vector<RateRange> FindRates(const RatesRequest& request) {
  std::vector<RateRange> ranges;
  // Ranges follow the order of the request. No chips give no ranges, for which the writers still
  // print the text legend, an empty JSON array or the CSV header.
  for (uint8_t chip : request.chips) AddRanges(request, chip, ranges);
  return ranges;
}

void WriteRates(const std::vector<RateRange>& ranges, RatesFormat format, std::ostream& out,
                std::string_view registry_name) {
  switch (format) {
    case RatesFormat::kText:
      WriteText(ranges, registry_name, out);
      break;
    case RatesFormat::kJson: {
      // The whole array is built in memory and written as one line. JSON and CSV use the fixed
      // name with_registry; registry_name matters to the text form alone.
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
