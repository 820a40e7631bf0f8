#include "tools/qorsim/asking/advise.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "driver/timing/refresh_overrides.h"
#include "tools/qorsim/running/state_fields.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

using Values = std::vector<sim::RegistryKeyValues::Value>;

// How many override candidates that give the asked rate are checked on every mode before the
// search settles for the one that changes the fewest.
constexpr size_t kCandidatesChecked = 12;

std::string ModeText(const DesktopMode& m) {
  return Format("%ux%u at %u bpp, monitor ceiling %u Hz", unsigned{m.x}, unsigned{m.y},
                unsigned{m.bpp}, unsigned{m.ceiling});
}

// The key under which the driver reads its settings, as it opened it: ROOT\path.
std::optional<std::string> ProductKey(const ModeSetResult& result) {
  std::string_view path = ProductKeyPath(result.state);
  for (const sim::HostCall& call : result.host) {
    if (call.op == sim::HostOp::kRegOpenKey && call.args[1].Text() == path) {
      return std::string(call.args[0].Text()) + "\\" + std::string(path);
    }
  }
  return std::nullopt;
}

std::vector<std::string> QueriedNames(const ModeSetResult& result) {
  std::vector<std::string> names;
  for (const sim::HostCall& call : result.host) {
    if (call.op == sim::HostOp::kRegQueryValueEx) names.emplace_back(call.args[0].Text());
  }
  return names;
}

// A registry value as hexadecimal text, the way the overrides are written.
sim::RegistryData HexText(uint8_t value) {
  return sim::RegistryData::FromText(Format("%02X", value));
}

// A set of override values to try: the byte each override value gets, and how many bits it
// differs from the bytes that keep every mode as the tables set it.
struct Candidate {
  std::vector<uint8_t> bytes;
  int flips = 0;
};

// How far a file strays from keeping every other mode: the modes whose choice it changes, then
// the modes where the driver comes to read a rate it did not set by itself.
std::pair<size_t, size_t> Cost(const std::vector<ModeChange>& changes) {
  size_t choices = static_cast<size_t>(std::count_if(
      changes.begin(), changes.end(), [](const ModeChange& c) { return c.ChangesWhatItRunsAt(); }));
  return {choices, changes.size()};
}

class Adviser {
 public:
  explicit Adviser(const AdviseRequest& request) : request_(request) {}

  Advice Run();

 private:
  MachineSetup Setup(const Values& values) const;
  ModeProbe With(const Values& values) const { return ModeProbe(Setup(values), request_.module); }
  bool Describe(const ModeSetResult& automatic);
  bool ForceRate(uint32_t rate);
  std::vector<std::string> OverrideNames() const;
  int RegisterOf(const std::string& name, const std::vector<std::string>& names) const;
  std::vector<uint8_t> BytesKeepingEveryMode(const std::vector<int>& registers) const;
  Values OverrideValues(const std::vector<std::string>& names,
                        const std::vector<uint8_t>& bytes) const;
  std::vector<ModeChange> OtherModesChanged(const Values& values);
  std::optional<uint16_t> CeilingGiving(uint32_t rate) const;
  bool Centre();
  bool WithinTheFrame(int target, bool horizontal);
  int LargestVerticalMove() const;
  bool Check();
  void Say(std::string sentence) { advice_.words.push_back(std::move(sentence)); }
  bool Refuse(std::string sentence) {
    Say(std::move(sentence));
    advice_.status = AdviceStatus::kRefused;
    return false;
  }

  const AdviseRequest& request_;
  MachineSetup setup_;  // the request's, with the sync where the check can see a move
  ModeSetResult automatic_;
  std::string key_;
  Values values_;                     // what the file sets under the key
  std::optional<ModeSurvey> others_;  // every other mode without the file
  int hbase_ = 0, vbase_ = 0;
  Advice advice_;
};

MachineSetup Adviser::Setup(const Values& values) const {
  MachineSetup setup = setup_;
  if (!values.empty()) setup.registry.push_back({key_, values});
  return setup;
}

// The override values the driver reads once "AutoSelect" puts them in force, in its order:
// each run gives every name found so far a value, so the driver goes on to the next.
std::vector<std::string> Adviser::OverrideNames() const {
  Values values = {{kAutoSelectValueName, sim::RegistryData::FromText("0")}};
  std::vector<std::string> names;
  for (;;) {
    ModeSetResult result = With(values).SetMode(request_.mode);
    std::vector<std::string> queried = QueriedNames(result);
    auto after = std::find(queried.begin(), queried.end(), kAutoSelectValueName);
    if (after == queried.end() || after + 1 + names.size() >= queried.end()) return names;
    std::string next = *(after + 1 + names.size());
    // The centering value is read last, overrides or not.
    if (next == result.state.CenteringValueName) return names;
    names.push_back(next);
    values.push_back({next, HexText(0)});
  }
}

// The sequencer register (index into kRefreshRegisters) that an override value replaces: the one
// that changes when that value alone goes from 00 to FF.
int Adviser::RegisterOf(const std::string& name, const std::vector<std::string>& names) const {
  auto run = [&](bool high) {
    Values values = {{kAutoSelectValueName, sim::RegistryData::FromText("0")}};
    for (const std::string& n : names) values.push_back({n, HexText(high && n == name ? 0xFF : 0)});
    return With(values).SetMode(request_.mode).after;
  };
  sim::ControllerRegisters low = run(false), high = run(true);
  for (int i = 0; i < 3; ++i) {
    if (low.seq[kRefreshRegisters[i]] != high.seq[kRefreshRegisters[i]]) return i;
  }
  return -1;
}

// An override replaces a whole register for every mode. The bytes that keep each mode of the
// tables as the driver sets it at this ceiling: every bit some mode forces, as it forces it
// (found by starting from registers all clear and all set), and the rest as the controller
// holds them.
std::vector<uint8_t> Adviser::BytesKeepingEveryMode(const std::vector<int>& registers) const {
  ModeProbe probe = With({});
  ForcedBits forced[3];
  for (const DesktopMode& mode : TableModes(probe, request_.mode.ceiling)) {
    ForcedRefreshBits bits = ForcedBitsOf(probe, mode);
    for (size_t i = 0; i < 3; ++i) {
      forced[i].set |= bits.bits[i].set;
      forced[i].cleared |= bits.bits[i].cleared;
    }
  }
  std::vector<uint8_t> bytes;
  for (int reg : registers) {
    uint8_t held = reg < 0 ? 0 : setup_.controller.seq[kRefreshRegisters[reg]];
    bytes.push_back(reg < 0 ? 0
                            : static_cast<uint8_t>((held & ~forced[reg].mask()) | forced[reg].set));
  }
  return bytes;
}

Values Adviser::OverrideValues(const std::vector<std::string>& names,
                               const std::vector<uint8_t>& bytes) const {
  Values values = {{kAutoSelectValueName, sim::RegistryData::FromText("0")}};
  for (size_t n = 0; n < names.size(); ++n) values.push_back({names[n], HexText(bytes[n])});
  return values;
}

// Every mode of the tables other than the asked one whose rate or sync the file changes.
std::vector<ModeChange> Adviser::OtherModesChanged(const Values& values) {
  if (!others_) {
    ModeProbe without = With({});
    std::vector<DesktopMode> modes;
    for (const DesktopMode& mode : TableModes(without, request_.mode.ceiling)) {
      if (!SameDriverMode(without, mode, request_.mode)) modes.push_back(mode);
    }
    others_ = Survey(without, modes);
  }
  return ChangedModes(*others_, With(values));
}

// The lowest ceiling at which the driver gives `rate` by itself in the asked mode, if any:
// ceilings 0 to 255 find every threshold, and 65535 stands for every ceiling above.
std::optional<uint16_t> Adviser::CeilingGiving(uint32_t rate) const {
  ModeProbe probe = With({});
  std::vector<uint16_t> ceilings;
  for (unsigned c = 0; c <= 255; ++c) ceilings.push_back(static_cast<uint16_t>(c));
  ceilings.push_back(0xFFFF);
  for (uint16_t ceiling : ceilings) {
    DesktopMode mode = request_.mode;
    mode.ceiling = ceiling;
    ModeSetResult result = probe.SetMode(mode);
    if (result.refresh_written && result.state.CurrentMode.RefreshRate == rate) return ceiling;
  }
  return std::nullopt;
}

bool Adviser::ForceRate(uint32_t rate) {
  if (automatic_.refresh_written && automatic_.state.CurrentMode.RefreshRate == rate) {
    return Refuse(
        Format("refresh: the driver programs %u Hz in this mode at this ceiling by "
               "itself; no override is needed, and no file is written.",
               rate));
  }
  std::vector<std::string> names = OverrideNames();
  if (names.empty()) {
    return Refuse(
        "refresh: the driver does not read its refresh overrides in this mode at this "
        "ceiling (its refresh tables leave the registers alone here), so no registry "
        "value can force " +
        std::to_string(rate) + " Hz.");
  }
  std::vector<int> registers;
  for (const std::string& name : names) registers.push_back(RegisterOf(name, names));
  std::vector<uint8_t> keeping = BytesKeepingEveryMode(registers);

  // Candidates: the bytes that keep every mode, with up to two bits changed; the fewest
  // changes first, so that the other modes' bits stay as the driver sets them.
  std::vector<Candidate> candidates = {{keeping, 0}};
  size_t bits = names.size() * 8;
  for (size_t a = 0; a < bits; ++a) {
    Candidate one{keeping, 1};
    one.bytes[a / 8] ^= static_cast<uint8_t>(1u << (a % 8));
    candidates.push_back(one);
  }
  for (size_t a = 0; a < bits; ++a) {
    for (size_t b = a + 1; b < bits; ++b) {
      Candidate two{keeping, 2};
      two.bytes[a / 8] ^= static_cast<uint8_t>(1u << (a % 8));
      two.bytes[b / 8] ^= static_cast<uint8_t>(1u << (b % 8));
      candidates.push_back(two);
    }
  }
  std::set<uint32_t> reachable;
  std::optional<Values> best;
  std::vector<ModeChange> best_changes;
  size_t checked = 0;
  for (const Candidate& candidate : candidates) {
    Values values = OverrideValues(names, candidate.bytes);
    uint32_t decoded = With(values).SetMode(request_.mode).state.CurrentMode.RefreshRate;
    if (decoded) reachable.insert(decoded);
    if (decoded != rate || checked == kCandidatesChecked) continue;
    ++checked;
    std::vector<ModeChange> changes = OtherModesChanged(values);
    if (!best || Cost(changes) < Cost(best_changes)) {
      best = values;
      best_changes = std::move(changes);
    }
    if (best_changes.empty()) break;
  }
  if (!best) {
    std::string list;
    for (uint32_t r : reachable) list += (list.empty() ? "" : ", ") + std::to_string(r);
    return Refuse("refresh: this chip cannot give " + std::to_string(rate) + " Hz in this mode; " +
                  (list.empty() ? std::string("no value of its refresh overrides gives a rate the "
                                              "driver reads here.")
                                : "its refresh registers give " + list + " Hz here."));
  }
  values_.insert(values_.end(), best->begin(), best->end());
  std::string list;
  for (size_t n = 1; n < best->size(); ++n) {
    list += (n > 1 ? ", " : "") + (*best)[n].name + " = " +
            std::string((*best)[n].data.bytes.begin(), (*best)[n].data.bytes.end() - 1);
  }
  Say("refresh: " + std::to_string(rate) + " Hz: AutoSelect = 0 puts the overrides in force, " +
      list + "; the driver reads these bits as " + std::to_string(rate) +
      " Hz. An override replaces its whole register in every mode; the other bits are as the "
      "driver sets them at this ceiling in the other modes.");
  if (rate > request_.mode.ceiling) {
    std::optional<uint16_t> from = CeilingGiving(rate);
    Say(Format("refresh: careful: %u Hz is above the monitor's ceiling of %u Hz; ", rate,
               unsigned{request_.mode.ceiling}) +
        (from ? Format("by itself the driver gives it in this mode only from a ceiling of %u Hz.",
                       unsigned{*from})
              : std::string("by itself the driver never gives it in this mode.")));
  }
  return true;
}

// The largest vertical distance the driver moves the sync: asked of the same chip with the
// vertical sync at line 0 and corrections that aim 1, 2, ... lines away from it.
int Adviser::LargestVerticalMove() const {
  std::string name = With(values_).SetMode(request_.mode).state.CenteringValueName;
  int largest = 0;
  for (int lines = 1; lines <= 64; ++lines) {
    Values values = values_;
    values.push_back({name, sim::RegistryData::FromText(Format("0,0,0,-%d,", lines))});
    MachineSetup setup = Setup(values);
    PlaceSyncPositions(setup.controller, {0, 0});
    ModeProbe zero(setup, request_.module);
    if (zero.SetModeAndCenter(request_.mode).second.MeasuredVerticalSync != lines) break;
    largest = lines;
  }
  return largest;
}

// A sync start moved to `target` must stay inside the frame: within the bits the driver keeps
// and before the total of the line (or of the frame) where the controller's timing gives one.
bool Adviser::WithinTheFrame(int target, bool horizontal) {
  int bits = 0;
  for (const SyncBitPlace& place : SyncBitPlaces()) {
    if (place.horizontal == horizontal) bits = std::max(bits, place.position_bit + 1);
  }
  ScratchMachine scratch;
  AxisTiming timing = horizontal ? HorizontalTiming(scratch, setup_.controller)
                                 : VerticalTiming(scratch, setup_.controller);
  bool timed = request_.sync_from_controller && timing.total > (horizontal ? 5 : 2);
  int end = timed ? timing.total : 1 << bits;
  if (target >= 0 && target < end) return true;
  const char* unit = horizontal ? "character clocks" : "lines";
  return Refuse(
      Format("centering: the %s sync would move to %d, outside the %s (0 to %d %s%s); "
             "no file is written.",
             horizontal ? "horizontal" : "vertical", target, horizontal ? "line" : "frame", end - 1,
             unit, timed ? ", from the controller's total" : ", the sync start's bits"));
}

bool Adviser::Centre() {
  ModeProbe::Centered measured = With(values_).SetModeAndCenter(request_.mode);
  std::string name = measured.mode_set.state.CenteringValueName;
  int hshift = request_.right, vshift = request_.down;
  int largest = LargestVerticalMove();
  if (std::abs(vshift) > largest) {
    return Refuse(
        Format("centering: the driver moves the vertical sync by %s at most; a move "
               "of %s is not made, and no file is written.",
               Count(largest, "line").c_str(), Count(std::abs(vshift), "line").c_str()));
  }
  if (!WithinTheFrame(hbase_ - hshift, true) || !WithinTheFrame(vbase_ - vshift, false)) {
    return false;
  }
  std::string value = Format("%d,%d,%d,%d,", hbase_, vbase_, hshift, vshift);
  values_.push_back({name, sim::RegistryData::FromText(value)});
  int clocks = std::abs(hshift);
  Say("centering: \"" + name + "\" = \"" + value + "\": the driver finds the horizontal sync at " +
      std::to_string(hbase_) + " and the vertical at " + std::to_string(vbase_) + " (" +
      (request_.hsync ? "as given" : "as it measures them after the mode set") +
      ") and moves the picture " + Count(clocks, "character clock") +
      Format(" (%d pixels) ", clocks * kPixelsPerClock) + (hshift < 0 ? "left" : "right") +
      " and " + Count(std::abs(vshift), "line") + " " + (vshift < 0 ? "up" : "down") +
      " (the sync pulses move the other way).");
  return true;
}

// Runs the driver with the file on the asked mode and on every other mode of the tables, and
// says what it did.
bool Adviser::Check() {
  ModeProbe with = With(values_);
  ModeOutcome before = OutcomeOf(With({}), request_.mode);
  ModeOutcome after = OutcomeOf(with, request_.mode);
  bool moved = request_.right || request_.down;
  int htarget = hbase_ - request_.right, vtarget = vbase_ - request_.down;
  bool as_asked = (!request_.rate || after.rate == *request_.rate) &&
                  (!moved || (after.hsync == htarget && after.vsync == vtarget));
  std::string did = Format("with this file the driver gives %s in %s", RateText(after.rate).c_str(),
                           ModeName(request_.mode).c_str());
  if (moved) {
    did += Format(
        "; the sync it moves from horizontal %d, vertical %d to %u, %u (%u, %u with the "
        "registry as it was)",
        hbase_, vbase_, unsigned{after.hsync}, unsigned{after.vsync}, unsigned{before.hsync},
        unsigned{before.vsync});
  }
  if (!as_asked) return Refuse("not given: " + did + ", not what was asked.");
  if (before.rate == after.rate && before.hsync == after.hsync && before.vsync == after.vsync) {
    return Refuse("not given: the file would change nothing in " + ModeName(request_.mode) + ".");
  }
  advice_.other_modes = OtherModesChanged(values_);
  std::string changed, read;
  size_t changed_count = 0;
  for (const ModeChange& change : advice_.other_modes) {
    if (change.ChangesWhatItRunsAt()) {
      changed += (changed.empty() ? "" : "; ") + ChangeText(change);
      ++changed_count;
    } else {
      read +=
          Format("%s%s %s", read.empty() ? "" : ", ", ModeName(change.mode, change.depths).c_str(),
                 RateText(change.after.rate).c_str());
    }
  }
  ModeProbe without = With({});
  size_t others = TableModes(without, request_.mode.ceiling).size() - 1;
  std::string alike;
  for (const std::vector<uint8_t>& depths : DepthClasses(without)) {
    for (size_t i = 0; i < depths.size(); ++i) {
      alike += Format("%s%u", i == 0 ? (alike.empty() ? "" : "; ") : ", ", unsigned{depths[i]});
    }
  }
  Say("checked: " + did + "; " +
      (changed_count ? Format("at a ceiling of %u Hz the file also changes %s: ",
                              unsigned{request_.mode.ceiling},
                              Count(static_cast<long>(changed_count), "other mode").c_str()) +
                           changed + "."
                     : Format("at a ceiling of %u Hz every other mode of the refresh tables keeps "
                              "the refresh bits and the sync positions the driver gives it (%zu "
                              "modes run, one per depth class the driver tells apart: %s bpp).",
                              unsigned{request_.mode.ceiling}, others, alike.c_str())));
  if (!read.empty()) {
    Say("checked: with the overrides in force the driver reads the rate from the registers, so "
        "it records another rate (and looks its centering value up under it) in modes where the "
        "file keeps the bits the driver sets, or where it sets none: " +
        read + ".");
  }
  if (changed_count && !request_.allow_other_modes) {
    Say("not given: the file changes other modes; --allow-other-modes gives it all the same.");
    advice_.status = AdviceStatus::kOtherModesChange;
    return false;
  }
  return true;
}

// The first sentence: the mode and what the driver does there by itself. False when there is
// nothing the driver would read a file for.
bool Adviser::Describe(const ModeSetResult& automatic) {
  if (!automatic.state.Initialised) {
    return Refuse(
        "the driver refuses to load on this machine, so it reads no setting; run the "
        "scenario to see why.");
  }
  uint32_t rate = automatic.state.CurrentMode.RefreshRate;
  std::string what =
      !automatic.refresh_written
          ? "leaves the refresh registers alone (the previous mode's rate stays)"
      : rate ? "programs " + std::to_string(rate) + " Hz"
             : "writes the refresh registers back as they are and sets no rate (the previous "
               "mode's rate stays)";
  Say("mode: " + ModeText(request_.mode) + ": by itself the driver " + what + ".");
  std::optional<std::string> key = ProductKey(automatic);
  if (!key) {
    return Refuse(
        "the driver reads no registry value in this mode at this ceiling (it opens no "
        "registry key), so no file can force its rate or move its picture.");
  }
  key_ = *key;
  return true;
}

Advice Adviser::Run() {
  setup_ = request_.setup;
  ModeProbe::Centered measured = ModeProbe(setup_, request_.module).SetModeAndCenter(request_.mode);
  hbase_ = request_.hsync.value_or(measured.first.MeasuredHorizontalSync);
  vbase_ = request_.vsync.value_or(measured.first.MeasuredVerticalSync);
  // Without the mode's timing, the sync is placed where the user says it is, so that the check
  // sees the driver move it.
  if (!request_.sync_from_controller) {
    PlaceSyncPositions(setup_.controller,
                       {static_cast<uint16_t>(hbase_), static_cast<uint16_t>(vbase_)});
  }
  automatic_ = ModeProbe(setup_, request_.module).SetMode(request_.mode);
  if (!Describe(automatic_)) return advice_;
  if (request_.rate && !ForceRate(*request_.rate)) return advice_;
  if ((request_.right || request_.down) && !Centre()) return advice_;
  if (!Check()) return advice_;
  advice_.status = AdviceStatus::kGiven;
  advice_.registry = {{key_, values_}};
  return advice_;
}

}  // namespace

Advice Advise(const AdviseRequest& request) {
  return Adviser(request).Run();
}

}  // namespace qormini::qorsim
