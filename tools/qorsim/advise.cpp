#include "tools/qorsim/advise.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "driver/timing/refresh_overrides.h"
#include "tools/qorsim/text.h"

namespace qormini::qorsim {
namespace {

std::string ModeText(const DesktopMode& m) {
  return Format("%dx%d at %d bpp, monitor ceiling %d Hz", m.x, m.y, m.bpp, m.ceiling);
}

// The key under which the driver reads its settings, as it opened it: ROOT\path.
std::optional<std::string> ProductKey(const ModeSetResult& result) {
  std::string_view path = result.state.ProductKeyPath;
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

class Adviser {
 public:
  explicit Adviser(const AdviseRequest& request)
      : request_(request), probe_(request.setup, request.module) {}

  Advice Run();

 private:
  // The setup's registry with `values` set under the product key.
  ModeProbe With(const std::vector<RegistryKeySetup::Value>& values) const;
  void ForceRate(uint32_t rate);
  std::vector<std::string> OverrideNames() const;
  int RegisterOf(const std::string& name, const std::vector<std::string>& names) const;
  void Centre();
  int LargestVerticalMove() const;
  void Check();
  void Say(std::string sentence) { advice_.words.push_back(std::move(sentence)); }

  const AdviseRequest& request_;
  ModeProbe probe_;
  DeviceState automatic_;  // the driver's state after the mode set without the file
  std::string key_;
  std::vector<RegistryKeySetup::Value> values_;  // what the file sets under the key
  Advice advice_;
};

ModeProbe Adviser::With(const std::vector<RegistryKeySetup::Value>& values) const {
  MachineSetup setup = request_.setup;
  setup.registry.push_back({key_, values});
  return ModeProbe(std::move(setup), request_.module);
}

// The override values the driver reads once "AutoSelect" puts them in force, in its order:
// each run gives every name found so far a value, so the driver goes on to the next.
std::vector<std::string> Adviser::OverrideNames() const {
  std::vector<RegistryKeySetup::Value> values = {
      {kAutoSelectValueName, sim::RegistryData::FromText("0")}};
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
    std::vector<RegistryKeySetup::Value> values = {
        {kAutoSelectValueName, sim::RegistryData::FromText("0")}};
    for (const std::string& n : names) values.push_back({n, HexText(high && n == name ? 0xFF : 0)});
    return With(values).SetMode(request_.mode).after;
  };
  sim::ControllerRegisters low = run(false), high = run(true);
  for (int i = 0; i < 3; ++i) {
    if (low.seq[kRefreshRegisters[i]] != high.seq[kRefreshRegisters[i]]) return i;
  }
  return -1;
}

void Adviser::ForceRate(uint32_t rate) {
  std::vector<std::string> names = OverrideNames();
  if (names.empty()) {
    Say("refresh: the driver does not read its refresh overrides in this mode (its refresh "
        "tables leave the registers alone here), so no registry value can force " +
        std::to_string(rate) + " Hz.");
    return;
  }
  std::vector<int> registers;
  for (const std::string& name : names) registers.push_back(RegisterOf(name, names));
  ModeSetResult automatic = probe_.SetMode(request_.mode);

  // Candidates: the registers as the driver programs them by itself, with up to two bits
  // changed; the fewest changes win, so the other modes' bits stay as they are.
  std::vector<uint32_t> bits;
  for (size_t n = 0; n < names.size(); ++n) {
    for (int bit = 0; bit < 8; ++bit) bits.push_back(static_cast<uint32_t>(n * 8 + bit));
  }
  std::vector<std::vector<uint32_t>> flips = {{}};
  for (uint32_t a : bits) flips.push_back({a});
  for (size_t a = 0; a < bits.size(); ++a) {
    for (size_t b = a + 1; b < bits.size(); ++b) flips.push_back({bits[a], bits[b]});
  }
  std::set<uint32_t> reachable;
  for (const std::vector<uint32_t>& flip : flips) {
    std::vector<uint8_t> bytes;
    for (int reg : registers)
      bytes.push_back(reg < 0 ? 0 : automatic.after.seq[kRefreshRegisters[reg]]);
    for (uint32_t bit : flip) bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    std::vector<RegistryKeySetup::Value> values = {
        {kAutoSelectValueName, sim::RegistryData::FromText("0")}};
    for (size_t n = 0; n < names.size(); ++n) values.push_back({names[n], HexText(bytes[n])});
    uint32_t decoded = With(values).SetMode(request_.mode).state.CurrentMode.RefreshRate;
    reachable.insert(decoded);
    if (decoded != rate) continue;
    values_.insert(values_.end(), values.begin(), values.end());
    std::string list;
    for (size_t n = 0; n < names.size(); ++n) {
      list += (n ? ", " : "") + names[n] + Format(" = %02X", bytes[n]);
    }
    Say("refresh: " + std::to_string(rate) + " Hz: AutoSelect = 0 puts the overrides in force, " +
        list + "; the driver reads these bits as " + std::to_string(rate) + " Hz.");
    if (rate > request_.mode.ceiling) {
      Say(
          Format("refresh: careful: %d Hz is above the monitor's ceiling of %d Hz; the override "
                 "drives it there all the same.",
                 static_cast<int>(rate), request_.mode.ceiling));
    }
    return;
  }
  std::string list;
  for (uint32_t r : reachable) {
    if (r) list += (list.empty() ? "" : ", ") + std::to_string(r);
  }
  Say("refresh: this chip cannot give " + std::to_string(rate) +
      " Hz in this mode; its "
      "refresh registers give " +
      list + " Hz here.");
}

// The largest vertical distance the driver moves the sync: asked of the same chip with every
// timing register 0 (so the vertical sync at line 0) and corrections that aim 1, 2, ... lines
// away from it.
int Adviser::LargestVerticalMove() const {
  std::string name = With(values_).SetMode(request_.mode).state.CenteringValueName;
  int largest = 0;
  for (int lines = 1; lines <= 64; ++lines) {
    std::vector<RegistryKeySetup::Value> values = values_;
    values.push_back({name, sim::RegistryData::FromText(Format("0,0,0,-%d,", lines))});
    MachineSetup setup = MachineFor(automatic_.ChipId, automatic_.VideoMemorySize >> 20);
    setup.registry = request_.setup.registry;
    setup.registry.push_back({key_, values});
    ModeProbe zero(setup, request_.module);
    if (zero.SetModeAndCenter(request_.mode).second.MeasuredVerticalSync != lines) break;
    largest = lines;
  }
  return largest;
}

void Adviser::Centre() {
  ModeProbe::Centered measured = With(values_).SetModeAndCenter(request_.mode);
  std::string name = measured.mode_set.state.CenteringValueName;
  int hbase = request_.hsync.value_or(measured.first.MeasuredHorizontalSync);
  int vbase = request_.vsync.value_or(measured.first.MeasuredVerticalSync);
  int hshift = request_.right, vshift = request_.down;
  int largest = LargestVerticalMove();
  if (std::abs(vshift) > largest) {
    Say(
        Format("centering: the driver moves the vertical sync by %d lines at most; a move of %d "
               "lines cannot be made, so the value moves the picture horizontally only.",
               largest, std::abs(vshift)));
    vshift = 0;
  }
  std::string value = Format("%d,%d,%d,%d,", hbase, vbase, hshift, vshift);
  values_.push_back({name, sim::RegistryData::FromText(value)});
  Say("centering: \"" + name + "\" = \"" + value + "\": the driver finds the horizontal sync at " +
      std::to_string(hbase) + " and the vertical at " + std::to_string(vbase) + " (" +
      (request_.hsync ? "as given" : "as it measures them after the mode set") +
      ") and moves the picture " + Count(std::abs(hshift), "clock") + " " +
      (hshift < 0 ? "left" : "right") + " and " + Count(std::abs(vshift), "line") + " " +
      (vshift < 0 ? "up" : "down") + " (the sync pulses move the other way).");
}

// Runs the driver with the file and says what it did.
void Adviser::Check() {
  ModeProbe::Centered run = With(values_).SetModeAndCenter(request_.mode);
  std::string said = "checked: with this file the driver programs " +
                     std::to_string(run.mode_set.state.CurrentMode.RefreshRate) + " Hz";
  if (request_.sync_from_controller && (request_.right || request_.down)) {
    said += Format("; horizontal sync %d -> %d, vertical sync %d -> %d",
                   run.first.MeasuredHorizontalSync, run.second.MeasuredHorizontalSync,
                   run.first.MeasuredVerticalSync, run.second.MeasuredVerticalSync);
  }
  Say(said + ".");
}

Advice Adviser::Run() {
  ModeSetResult automatic = probe_.SetMode(request_.mode);
  automatic_ = automatic.state;
  std::optional<std::string> key = ProductKey(automatic);
  Say("mode: " + ModeText(request_.mode) + ": by itself the driver " +
      (automatic.refresh_written ? "programs " : "leaves the refresh registers alone at ") +
      std::to_string(automatic.state.CurrentMode.RefreshRate) + " Hz.");
  if (!key) {
    Say("the driver opens no registry key in this mode, so it reads no setting for it.");
    return advice_;
  }
  key_ = *key;
  if (request_.rate) ForceRate(*request_.rate);
  if (request_.right || request_.down) Centre();
  if (values_.empty()) return advice_;
  advice_.registry = {{key_, values_}};
  Check();
  return advice_;
}

}  // namespace

Advice Advise(const AdviseRequest& request) {
  return Adviser(request).Run();
}

}  // namespace qormini::qorsim
