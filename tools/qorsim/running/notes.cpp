/*
 * Turns the host calls and register snapshots of one event into notes on configuration that the
 * driver did not take as written, and the whole run into notes on registry entries that nothing
 * read. Take walks the calls in order, follows key handles back to paths and picks a check by the
 * value's name; the checks add to one list through Facts. What a value became is found with the
 * driver's own parsers, or from its state and register writes. Handles, opened paths and read
 * values last from event to event, so Unread belongs after the last Take.
 */
#include "tools/qorsim/running/notes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/hw/registers.h"
#include "driver/init/registry_config.h"
#include "driver/timing/centering.h"
#include "driver/timing/centering_lookup.h"
#include "driver/timing/refresh_overrides.h"
#include "driver/timing/text_numbers.h"
#include "sim/registry.h"
#include "tools/qorsim/running/state_fields.h"
#include "tools/qorsim/showing/access_decoding.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

using sim::FoldedRegistryName;
using sim::SameRegistryName;

bool IsQuery(const sim::HostCall& call) {
  return call.op == sim::HostOp::kRegQueryValueEx;
}

// The bytes of a query's value as the driver's buffer holds them: at most its capacity.
std::vector<uint8_t> BufferBytes(const sim::HostCall& query) {
  // The cap matters to DriverFields, which copies these bytes into a fixed buffer without a check
  // of its own.
  size_t size = std::min<size_t>({query.ValueSize(), query.data_size, RegistryValue::kCapacity});
  return {query.data.begin(), query.data.begin() + static_cast<ptrdiff_t>(size)};
}

// The buffer read as text, as the driver reads it: up to its first zero.
std::string BufferText(const sim::HostCall& query) {
  std::vector<uint8_t> bytes = BufferBytes(query);
  // Without a zero the text runs to the end of the bytes, so an unterminated value is read whole.
  auto zero = std::find(bytes.begin(), bytes.end(), 0);
  return {bytes.begin(), zero};
}

// An optional minus sign and at least one digit. A lone "-" fails because nothing is left once the
// sign is gone; "+5" and " 5" fail as well.
bool IsDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for empty text too, so NoteOverrideValue tests for emptiness first.
bool IsHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string Quoted(std::string_view text) {
  return "\"" + Printable(text) + "\"";
}

// The event's facts that the notes read.
// Whether `name` is one of a family's override values.
bool IsOverrideName(const OverrideNames& names, std::string_view name) {
  for (const char* own : {names.seq1a, names.seq1b, names.seq1e}) {
    // A family may lack one of the names, which is then null and must not reach the comparison.
    if (own && SameRegistryName(own, name)) return true;
  }
  return false;
}

// What a check needs, for the length of one Take call. It holds only references, so it must not
// outlive the record, the machine or the local list of notes behind it.
struct Facts {
  const EventRecord& r;
  const Machine& machine;
  const NoteTaker& taker;
  ScratchMachine& scratch;
  std::vector<Note>& notes;

  void Add(const char* kind, const std::string& key, const std::string& name,
           const std::string& text) const {
    notes.push_back({kind, key, name, text});
  }
};

// ---- Values too long for the buffer ---------------------------------------------------------

void NoteTooLong(const Facts& f, const sim::HostCall& query, const std::string& path) {
  if (query.result != sim::kErrorMoreData) return;
  std::string name(query.args[0].Text());
  f.Add("value_too_long", path, name,
        Format("\"%s\" under %s does not fit the driver's %u-byte buffer: it counts as absent",
               Printable(name).c_str(), Printable(path).c_str(), RegistryValue::kCapacity));
}

// ---- Refresh overrides ------------------------------------------------------------------------

void NoteAutoSelect(const Facts& f, const sim::HostCall& query, const std::string& path) {
  std::string text = BufferText(query);
  int32_t read = ParseDecimal(text.data(), text.size());
  // A value read as -1 leaves the override off, and a proper number such as 0 or 1 means what it
  // says. What remains is other text that the driver still turned into a number.
  if (read == -1 || IsDecimal(text)) return;
  f.Add("autoselect_not_number", path, kAutoSelectValueName,
        Format("%s = %s is not a number: the driver reads it as %d, not -1, so the registry "
               "override of the refresh registers is in force",
               kAutoSelectValueName, Quoted(text).c_str(), read));
}

// Runs ParseHexByte on the raw buffer bytes and uses the text only to choose the wording. The
// branches must keep their order: no bytes, a zero at the start, a character that is no hex digit,
// then too many digits. One or two hex digits, such as "5A", give no note.
void NoteOverrideValue(const Facts& f, const sim::HostCall& query, const std::string& path) {
  std::vector<uint8_t> bytes = BufferBytes(query);
  uint8_t read = ParseHexByte(static_cast<uint32_t>(bytes.size()),
                              reinterpret_cast<const char*>(bytes.data()));
  std::string text = BufferText(query);
  std::string name(query.args[0].Text());
  std::string value = Printable(name) + " = " + Quoted(text);
  if (bytes.empty()) {
    f.Add("override_not_hex", path, name,
          value + " holds no bytes at all: the driver writes " + Byte(read) + " to the register");
  } else if (text.empty()) {
    f.Add("override_not_hex", path, name,
          value + " is empty: the driver reads no digit and writes " + Byte(read) +
              " to the register");
  } else if (!IsHexDigits(text)) {
    f.Add("override_not_hex", path, name,
          value + " is not hexadecimal: the driver writes " + Byte(read) + " to the register");
  } else if (text.size() > 2) {
    // For "15A" the register gets 0x5A, and the leading 1 has no effect.
    f.Add("override_not_hex", path, name,
          value + " has more than two digits: the driver keeps the last two, " + Byte(read));
  }
}

// Judges the rate the driver recorded, not the register bits. A rate equal to the ceiling passes:
// with a ceiling of 75, a recorded 75 gives no note and 85 gives one.
void NoteOverrideAboveCeiling(const Facts& f, const std::string& path) {
  const DeviceState& s = f.r.state_after;
  uint16_t ceiling = f.machine.host().config().display.ceiling;
  if (s.AutomaticRefresh || s.CurrentMode.RefreshRate <= ceiling) return;
  f.Add("override_above_ceiling", path, kAutoSelectValueName,
        Format("the registry override gives %u Hz, above the monitor's ceiling of %u Hz",
               s.CurrentMode.RefreshRate, ceiling));
}

// ---- Centering values -------------------------------------------------------------------------

// The four fields as the driver reads `bytes`; none for a field it leaves as it was.
std::array<std::optional<int16_t>, 4> DriverFields(const std::vector<uint8_t>& bytes) {
  // Runs the driver's parser on a new state whose four offsets start at `unset`, so a field that
  // the parser does not write still holds that mark afterwards.
  auto parse = [&bytes](int16_t unset) {
    DeviceState s;
    std::copy(bytes.begin(), bytes.end(), s.Value.Buffer);
    s.Value.Size = static_cast<uint32_t>(bytes.size());
    s.CenteringOffsets = {unset, unset, unset, unset};
    ParseCenteringValue(s);
    const CenteringCorrection& c = s.CenteringOffsets;
    return std::array<int16_t, 4>{c.HorizontalBase, c.VerticalBase, c.HorizontalShift,
                                  c.VerticalShift};
  };
  // A field kept its value when it keeps either of two different starting values.
  std::array<int16_t, 4> a = parse(0x1234), b = parse(-0x1234);
  std::array<std::optional<int16_t>, 4> fields;
  for (size_t i = 0; i < 4; ++i) {
    // A field that was read comes out the same in both runs, say 132 and 132. One left alone comes
    // out as 4660 and -4660 and stays empty here. A single run could not tell an untouched field
    // from a value that happens to equal the mark.
    if (a[i] == b[i]) fields[i] = a[i];
  }
  return fields;
}

// Keeps empty pieces, so that a piece's index is its field's index: "132,,4" gives "132", "" and
// "4". A comma at the end gives a last empty piece, and empty text gives one empty piece.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == ',') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

void NoteCenteringFields(const Facts& f, const sim::HostCall& query, const std::string& path) {
  std::string name(query.args[0].Text());
  std::string text = BufferText(query);
  std::array<std::optional<int16_t>, 4> read = DriverFields(BufferBytes(query));
  std::vector<std::string> pieces = SplitAtCommas(text);
  std::string head = "centering value " + Quoted(name) + " = " + Quoted(text) + ": ";
  // Pieces after the fourth have no field to compare with, and fields without a piece have no text
  // to quote; both are passed over.
  for (size_t i = 0; i < 4 && i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    std::string field = Format("field %zu ", i + 1) + Quoted(piece);
    if (!read[i]) {
      // An unread empty piece is no loss: in "132,4," the third piece is only what follows the
      // last comma.
      if (!piece.empty()) {
        f.Add("centering_field", path, name,
              head + field + " has no comma after it: not read, the previous value stays");
      }
      continue;
    }
    // This test has to come before the comparison: strtol would take "12x" as 12 and could then
    // agree with the driver.
    if (!IsDecimal(piece)) {
      f.Add("centering_field", path, name,
            head + field + Format(" is not a decimal number: read as %d", *read[i]));
    } else if (std::strtol(piece.c_str(), nullptr, 10) != *read[i]) {
      // Even a plain number can differ, because a field has 16 bits: 70000 never equals an
      // int16_t.
      f.Add("centering_field", path, name, head + field + Format(" read as %d", *read[i]));
    }
  }
}

// The mode's part of a centering value name: everything up to the rate.
std::string_view ModePart(std::string_view name) {
  // The comma stays in the result: "a,b,60" gives "a,b,". A name without a comma is returned
  // whole.
  size_t comma = name.rfind(',');
  return comma == std::string_view::npos ? name : name.substr(0, comma + 1);
}

// Acts only when the value was not found, so one too long for the buffer is not taken for a
// missing one. Each value of the key whose name matches up to the last comma gets a note.
void NoteCenteringOtherRate(const Facts& f, const sim::HostCall& query, const std::string& path) {
  if (query.result != sim::kErrorFileNotFound) return;
  std::string name(query.args[0].Text());
  for (const sim::RegistryKeyValues& key : f.machine.host().registry().keys()) {
    if (!SameRegistryName(key.path, path)) continue;
    for (const sim::RegistryKeyValues::Value& value : key.values) {
      if (!SameRegistryName(ModePart(value.name), ModePart(name))) continue;
      f.Add("centering_other_rate", path, name,
            "no centering value " + Quoted(name) + "; the registry has " + Quoted(value.name) +
                " for the same mode at another rate");
    }
  }
}

// The sync positions that the centering in force left where they were, and why.
void NoteCenteringNotMoved(const Facts& f) {
  const DeviceState& s = f.r.state_after;
  const CenteringCorrection& c = s.CenteringOffsets;
  // With all four fields zero there is no correction in force, and an unmoved sync needs no
  // explaining.
  if (!c.HorizontalBase && !c.VerticalBase && !c.HorizontalShift && !c.VerticalShift) return;
  // Measured on the scratch machine from the recorded registers, as the machine that runs the
  // scenario is const here.
  SyncPositions now = MeasureSyncPositions(f.scratch, f.r.after);
  std::string key = ProductKeyWholePath(s);
  struct Axis {
    const char* name;
    uint16_t measured;
    uint16_t now;
    int16_t base;
    int16_t shift;
  };
  const Axis axes[] = {
      {"horizontal", s.MeasuredHorizontalSync, now.horizontal, c.HorizontalBase, c.HorizontalShift},
      {"vertical", s.MeasuredVerticalSync, now.vertical, c.VerticalBase, c.VerticalShift},
  };
  for (const Axis& a : axes) {
    if (a.now != a.measured) continue;
    // Asks the driver's own rule again, with the position it recorded. The last argument is true
    // for the vertical axis, which must therefore stay second in `axes`.
    switch (DecideCentering(a.measured, a.base, a.shift, &a == &axes[1])) {
      case CenteringDecision::kNotAtBase:
        f.Add("centering_base_elsewhere", key, s.CenteringValueName,
              Format("the centering in force moves the %s sync from %d, but it is at %u (0x%03X): "
                     "not moved",
                     a.name, a.base, a.measured, a.measured));
        break;
      case CenteringDecision::kTooFar:
        f.Add("centering_too_far", key, s.CenteringValueName,
              Format("the %s move of %d lines is more than the %u the driver makes: not moved",
                     a.name, a.shift, kMaxVerticalCorrection));
        break;
      // Neither of these is a refusal, so there is no note. The switch has no default, which lets
      // a compiler warn when a new decision is added.
      case CenteringDecision::kMove:
      case CenteringDecision::kAtTarget:
        break;
    }
  }
}

// ---- The linear aperture --------------------------------------------------------------------

const sim::RegistryKeyValues::Value* FindValue(const sim::Registry& registry,
                                               const std::string& path, std::string_view name) {
  for (const sim::RegistryKeyValues& key : registry.keys()) {
    if (!SameRegistryName(key.path, path)) continue;
    for (const sim::RegistryKeyValues::Value& value : key.values) {
      if (SameRegistryName(value.name, name)) return &value;
    }
  }
  // The same answer for a missing key and a missing value; the caller needs no distinction.
  return nullptr;
}

// Judges by the effect: if the event wrote kSeq14, the value was used. A failed query has no text
// to quote and is passed over.
void NoteLinearAddressRead(const Facts& f, const sim::HostCall& query, const std::string& path) {
  if (query.result != 0 || WroteRegister(f.r.io, true, IndexOf(kSeq14))) {
    return;
  }
  f.Add("linear_address_unused", path, kLinearAddressValueName,
        Format("%s = %s is not four hexadecimal digits: the aperture is not programmed",
               kLinearAddressValueName, Quoted(BufferText(query)).c_str()));
}

// Covers the value that is present although the driver had no use for it, so it does not start
// from a query. The bit comes from the registers before the event, because initialisation may
// change them. A return with carry set gives no note.
void NoteLinearAddressUnread(const Facts& f) {
  const EventRecord& r = f.r;
  if (r.regs_out.carry || (r.before.seq[IndexOf(kSeq19)] & kSeq19LinearAperture)) {
    return;
  }
  std::string key = ProductKeyWholePath(r.state_after);
  if (!FindValue(f.machine.host().registry(), key, kLinearAddressValueName)) return;
  f.Add("linear_address_unused", key, kLinearAddressValueName,
        Format("%s is in the registry but not used: sequencer 0x19 bit 7 (linear aperture in "
               "use) is clear, so the driver leaves the aperture alone",
               kLinearAddressValueName));
}

// The entries that run the centering sequence on the desktop mode. A restore runs it too, but
// on whatever timing the controller holds, a VM's text mode included, where not moving is right.
bool CentersTheDesktop(const EventRecord& r) {
  // An event that no entry answered, or that came before the driver was initialised, is not
  // judged.
  if (!r.entry_id || !r.state_before.Initialised) return false;
  switch (*r.entry_id) {
    case EntryId::kOnDisplayDriverRegistered:
    case EntryId::kAfterHiResMode:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An unknown handle gives an empty path, not an error.
std::string NoteTaker::PathOf(uint32_t handle) const {
  auto it = key_paths_.find(handle);
  return it == key_paths_.end() ? std::string() : it->second;
}

// Deals with the host calls first, then with the checks that need the state after the whole event.
// Call it once for each event, in order, since later calls and Unread build on what it remembers.
std::vector<Note> NoteTaker::Take(const EventRecord& r, const Machine& machine) {
  std::vector<Note> notes;
  Facts f{r, machine, *this, scratch_, notes};
  const OverrideNames& overrides = OverrideNamesOf(r.state_after.ChipId);
  for (const sim::HostCall& call : r.host) {
    if (call.op == sim::HostOp::kRegOpenKey && call.result == 0) {
      std::string path = sim::WholeKeyPath(call.args[0].Text(), call.args[1].Text());
      // Assigned, not inserted, so a handle given out again stands for the key opened last. As the
      // calls are walked in order, a query finds the path its handle had at that moment.
      key_paths_[call.KeyHandle()] = path;
      opened_.insert(FoldedRegistryName(path));
    }
    if (!IsQuery(call)) continue;
    std::string path = PathOf(call.key);
    std::string_view name = call.args[0].Text();
    // Recorded whatever the result: a value too long for the buffer was still asked for and has
    // its own note, so Unread must not list it.
    read_.insert({FoldedRegistryName(path), FoldedRegistryName(name)});
    NoteTooLong(f, call, path);
    bool found = call.result == 0;
    // The centering value has no fixed name. It is recognised by the name held in the driver's
    // state, and only in the event that prepares a mode's timing.
    if (name == r.state_after.CenteringValueName && r.entry_id == EntryId::kPrepareModeTiming) {
      if (found) NoteCenteringFields(f, call, path);
      // Called whether or not the value was found, because a missing value is what it looks for.
      NoteCenteringOtherRate(f, call, path);
    } else if (name == kAutoSelectValueName) {
      if (found) NoteAutoSelect(f, call, path);
    } else if (IsOverrideName(overrides, name)) {
      if (found) NoteOverrideValue(f, call, path);
    } else if (name == kLinearAddressValueName) {
      NoteLinearAddressRead(f, call, path);
    }
  }
  if (r.entry_id == EntryId::kPrepareModeTiming)
    NoteOverrideAboveCeiling(f, ProductKeyWholePath(r.state_after));
  if (r.runs_init) NoteLinearAddressUnread(f);
  if (CentersTheDesktop(r)) NoteCenteringNotMoved(f);
  for (const Note& note : notes) {
    // The value already has its reason; without this, Unread would report it again as a possible
    // misspelling.
    if (note.kind == "linear_address_unused")
      explained_.insert({FoldedRegistryName(note.key), FoldedRegistryName(note.name)});
  }
  return notes;
}

namespace {

// "Reg1A and Reg1B": the names of a family's overrides.
std::string NamesText(const OverrideNames& names) {
  // Two names give "A and B", three give "A, B and C". A null seq1e must not be added to the
  // string.
  std::string text = std::string(names.seq1a) + (names.seq1e ? ", " : " and ") + names.seq1b;
  if (names.seq1e) text += std::string(" and ") + names.seq1e;
  return text;
}

// The override values of the other family are never read on this chip.
std::optional<std::string> UnreadOverride(uint8_t chip, std::string_view name) {
  const OverrideNames& own = OverrideNamesOf(chip);
  for (const OverrideNames* names : {&kFamily1Overrides, &kFamily2Overrides}) {
    // Compares addresses, so OverrideNamesOf must return one of these two tables itself. With a
    // copy, the chip's own names would count as the other family's.
    if (names == &own) continue;
    if (IsOverrideName(*names, name)) {
      return Format("the driver never read %s: chip %s takes its refresh overrides from %s",
                    Quoted(std::string(name)).c_str(), Byte(chip).c_str(), NamesText(own).c_str());
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Note> NoteTaker::Unread(const Machine& machine) const {
  std::vector<Note> notes;
  for (const sim::RegistryKeyValues& key : machine.host().registry().keys()) {
    // A key never opened gets one note and its values are skipped, so a misspelt path does not
    // bring a note for each value under it. The names are folded here just as Take folded them, or
    // the lookups would miss.
    if (!opened_.count(FoldedRegistryName(key.path))) {
      notes.push_back({"never_read", key.path, "",
                       "the driver never opened " + Printable(key.path) +
                           ": nothing in it was read (is the name right?)"});
      continue;
    }
    for (const sim::RegistryKeyValues::Value& value : key.values) {
      std::pair<std::string, std::string> id{FoldedRegistryName(key.path),
                                             FoldedRegistryName(value.name)};
      if (read_.count(id) || explained_.count(id)) continue;
      // An empty answer means the name belongs to no other family, and the general note below
      // applies.
      if (std::optional<std::string> why = UnreadOverride(machine.state().ChipId, value.name)) {
        notes.push_back({"override_other_family", key.path, value.name, *why});
        continue;
      }
      notes.push_back({"never_read", key.path, value.name,
                       "the driver never read " + Quoted(value.name) + " under " +
                           Printable(key.path) + " (is the name right?)"});
    }
  }
  return notes;
}

}  // namespace qormini::qorsim
