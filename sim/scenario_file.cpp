#include "sim/scenario_file.h"

#include <toml++/toml.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

#include "sim/escaped_text.h"

namespace qormini::sim {
namespace {

// Why a scenario cannot be read; thrown inside the reader only, never out of it.
struct Refusal {
  uint32_t line;
  std::string key;
  std::string text;
};

[[noreturn]] void Refuse(uint32_t line, std::string key, std::string text) {
  throw Refusal{line, std::move(key), std::move(text)};
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

const char* TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    default:
      return "nothing";
  }
}

// A key as it would be written in the file: bare when it can be, quoted otherwise.
std::string KeyText(std::string_view key) {
  bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  if (bare) return std::string(key);
  std::string quoted = "\"";
  for (char c : key) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Child(const std::string& path, std::string_view key) {
  return path.empty() ? KeyText(key) : path + "." + KeyText(key);
}

uint32_t LineOf(const toml::node& node) {
  return node.source().begin.line;
}

// One entry of a table, with where it stands in the file.
struct Entry {
  std::string_view key;
  const toml::node* node;
  uint32_t line;
  uint32_t column;
};

// The entries of a table in the order of the file (toml++ keeps them sorted by key).
std::vector<Entry> InFileOrder(const toml::table& table) {
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (auto&& [key, node] : table) {
    const toml::source_position& at = key.source().begin;
    entries.push_back({key.str(), &node, at.line ? at.line : LineOf(node), at.column});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return entries;
}

const toml::table& TableOf(const Entry& e, const std::string& path) {
  const toml::table* table = e.node->as_table();
  if (!table)
    Refuse(e.line, path, std::string("expected a table, found ") + TypeName(e.node->type()));
  return *table;
}

uint64_t Unsigned(const Entry& e, const std::string& path, uint64_t max, const char* what,
                  bool hex = true) {
  const toml::value<int64_t>* value = e.node->as_integer();
  if (!value) {
    Refuse(e.line, path, std::string("expected an integer, found ") + TypeName(e.node->type()));
  }
  int64_t v = value->get();
  if (v < 0 || static_cast<uint64_t>(v) > max) {
    Refuse(e.line, path,
           std::string(what) + " must be 0 to " + (hex ? Hex(max) : std::to_string(max)) +
               ", not " + (hex && v >= 0 ? Hex(static_cast<uint64_t>(v)) : std::to_string(v)));
  }
  return static_cast<uint64_t>(v);
}

uint8_t Byte(const Entry& e, const std::string& path) {
  return static_cast<uint8_t>(Unsigned(e, path, 0xFF, "a byte"));
}
uint32_t Word32(const Entry& e, const std::string& path, const char* what) {
  return static_cast<uint32_t>(Unsigned(e, path, 0xFFFFFFFF, what));
}

bool Boolean(const Entry& e, const std::string& path) {
  const toml::value<bool>* value = e.node->as_boolean();
  if (!value)
    Refuse(e.line, path, std::string("expected true or false, found ") + TypeName(e.node->type()));
  return value->get();
}

std::string_view String(const Entry& e, const std::string& path) {
  const toml::value<std::string>* value = e.node->as_string();
  if (!value)
    Refuse(e.line, path, std::string("expected a string, found ") + TypeName(e.node->type()));
  return value->get();
}

[[noreturn]] void UnknownKey(const Entry& e, const std::string& path, const char* known) {
  Refuse(e.line, path, std::string("unknown key; this table takes ") + known);
}

// A register index written as a quoted key: decimal ("80") or hexadecimal ("0x50").
uint8_t RegisterIndex(const Entry& e, const std::string& path) {
  std::string_view text = e.key;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t index = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index, base);
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    Refuse(e.line, path, "a register index must be a number, decimal or 0x-hexadecimal");
  }
  if (error == std::errc::result_out_of_range || index > 0xFF) {
    Refuse(e.line, path, "a register index must be 0 to 0xFF");
  }
  return static_cast<uint8_t>(index);
}

void ReadRegisterTable(const Entry& e, const std::string& path, std::array<uint8_t, 256>& regs) {
  for (const Entry& reg : InFileOrder(TableOf(e, path))) {
    std::string reg_path = Child(path, reg.key);
    uint8_t index = RegisterIndex(reg, reg_path);
    regs[index] = Byte(reg, reg_path);
  }
}

void ReadController(const Entry& e, ControllerRegisters& c) {
  std::optional<uint8_t> chip;
  std::optional<unsigned> memory_mb;
  for (const Entry& k : InFileOrder(TableOf(e, "controller"))) {
    std::string path = Child("controller", k.key);
    if (k.key == "seq") {
      ReadRegisterTable(k, path, c.seq);
    } else if (k.key == "crtc") {
      ReadRegisterTable(k, path, c.crtc);
    } else if (k.key == "chip") {
      chip = Byte(k, path);
    } else if (k.key == "memory_mb") {
      uint64_t mb = Unsigned(k, path, 0xFFFFFFFF, "memory_mb", false);
      ControllerRegisters probe;
      if (mb > 4 || !SetMemorySize(probe, static_cast<unsigned>(mb))) {
        Refuse(k.line, path, "memory_mb must be 1, 2 or 4");
      }
      memory_mb = static_cast<unsigned>(mb);
    } else if (k.key == "misc") {
      c.misc = Byte(k, path);
    } else if (k.key == "seq_index") {
      c.seq_index = Byte(k, path);
    } else if (k.key == "crtc_index") {
      c.crtc_index = Byte(k, path);
    } else {
      UnknownKey(k, path, "seq, crtc, chip, memory_mb, misc, seq_index and crtc_index");
    }
  }
  // The shorthands win over the register tables, wherever they stand in the file.
  if (chip) SetChip(c, *chip);
  if (memory_mb) SetMemorySize(c, *memory_mb);
}

uint32_t Handle(const Entry& e, const std::string& path) {
  return Word32(e, path, "a VM handle");
}

std::vector<uint32_t> Handles(const Entry& e, const std::string& path) {
  const toml::array* array = e.node->as_array();
  if (!array)
    Refuse(e.line, path,
           std::string("expected an array of VM handles, found ") + TypeName(e.node->type()));
  std::vector<uint32_t> handles;
  for (const toml::node& item : *array) {
    handles.push_back(Handle({e.key, &item, LineOf(item) ? LineOf(item) : e.line, 0}, path));
  }
  return handles;
}

void ReadDisplayPatch(const Entry& e, const std::string& path, DisplayInfoEvent& patch) {
  for (const Entry& k : InFileOrder(TableOf(e, path))) {
    std::string field = Child(path, k.key);
    if (k.key == "x") {
      patch.x = static_cast<uint16_t>(Unsigned(k, field, 65535, "x", false));
    } else if (k.key == "y") {
      patch.y = static_cast<uint16_t>(Unsigned(k, field, 65535, "y", false));
    } else if (k.key == "bpp") {
      patch.bpp = static_cast<uint8_t>(Unsigned(k, field, 255, "bpp", false));
    } else if (k.key == "ceiling") {
      patch.ceiling = static_cast<uint16_t>(Unsigned(k, field, 65535, "ceiling", false));
    } else {
      UnknownKey(k, field, "x, y, bpp and ceiling");
    }
  }
}

void ReadHost(const Entry& e, HostConfig& h) {
  for (const Entry& k : InFileOrder(TableOf(e, "host"))) {
    std::string path = Child("host", k.key);
    if (k.key == "system_vm") {
      h.system_vm = Handle(k, path);
    } else if (k.key == "vms") {
      h.vms = Handles(k, path);
    } else if (k.key == "special_vms") {
      std::vector<uint32_t> special = Handles(k, path);
      if (special.size() != 2) Refuse(k.line, path, "special_vms takes exactly two VM handles");
      h.special_vm1 = special[0];
      h.special_vm2 = special[1];
    } else if (k.key == "cb_offset") {
      h.cb_offset = Word32(k, path, "cb_offset");
    } else if (k.key == "control_block_fill") {
      h.control_block_fill = Byte(k, path);
    } else if (k.key == "map_fails") {
      h.map_fails = Boolean(k, path);
    } else if (k.key == "dispatch_entries") {
      h.dispatch_entries = Word32(k, path, "dispatch_entries");
    } else if (k.key == "displayinfo") {
      DisplayInfoEvent patch;
      ReadDisplayPatch(k, path, patch);
      ApplyDisplayInfo(patch, h.display);
    } else {
      UnknownKey(k, path,
                 "system_vm, vms, special_vms, cb_offset, control_block_fill, map_fails, "
                 "dispatch_entries and displayinfo");
    }
  }
}

// "ROOT\sub\key" with ROOT one of the two roots the host knows.
void CheckRegistryPath(const Entry& e, const std::string& path) {
  std::string_view root = e.key.substr(0, e.key.find('\\'));
  if (!RootKeyFromName(root)) {
    Refuse(e.line, path,
           "unknown registry root \"" + std::string(root) +
               "\"; a key path starts with HKEY_LOCAL_MACHINE or HKEY_CURRENT_CONFIG");
  }
}

// A value as text (stored with a zero byte after it) or as an array of bytes.
RegistryData ReadRegistryData(const Entry& e, const std::string& path) {
  if (e.node->is_string()) return RegistryData::FromText(String(e, path));
  const toml::array* array = e.node->as_array();
  if (!array) {
    Refuse(e.line, path,
           std::string("a registry value is a string or an array of bytes, not ") +
               TypeName(e.node->type()));
  }
  std::vector<uint8_t> bytes;
  for (const toml::node& item : *array) {
    bytes.push_back(Byte({e.key, &item, LineOf(item) ? LineOf(item) : e.line, 0}, path));
  }
  return RegistryData::FromBytes(std::move(bytes));
}

// Each key with its values in the order of the file.
std::vector<RegistryKeyValues> ReadRegistry(const Entry& e, const std::string& path) {
  std::vector<RegistryKeyValues> keys;
  for (const Entry& k : InFileOrder(TableOf(e, path))) {
    std::string key_path = Child(path, k.key);
    CheckRegistryPath(k, key_path);
    RegistryKeyValues& key = keys.emplace_back(RegistryKeyValues{std::string(k.key), {}});
    for (const Entry& v : InFileOrder(TableOf(k, key_path))) {
      key.values.push_back({std::string(v.key), ReadRegistryData(v, Child(key_path, v.key))});
    }
  }
  return keys;
}

// "a, b or c" of the names, each between `quote`s.
template <size_t kCount>
std::string Alternatives(const char* const (&names)[kCount], const char* quote = "") {
  std::string text;
  for (size_t i = 0; i < kCount; ++i) {
    if (i) text += i + 1 == kCount ? " or " : ", ";
    text += std::string(quote) + names[i] + quote;
  }
  return text;
}

// Which kind of event `key` names, as the index of its alternative in Event.
std::optional<size_t> KindOfKey(std::string_view key) {
  for (size_t kind = 0; kind < std::size(kEventKindNames); ++kind) {
    if (key == kEventKindNames[kind]) return kind;
  }
  return std::nullopt;
}

template <size_t... kKinds>
std::array<Event, sizeof...(kKinds)> BlankEvents(std::index_sequence<kKinds...>) {
  return {Event(std::in_place_index<kKinds>)...};
}

// An event of the kind at `kind`, every field as it is when the file gives it no key.
Event BlankEvent(size_t kind) {
  static const auto kBlank = BlankEvents(std::make_index_sequence<std::variant_size_v<Event>>());
  return kBlank[kind];
}

// The keys each kind of event takes besides its kind key, and the message naming them.
struct KindKeys {
  std::vector<std::string_view> keys;
  const char* message;
};

KindKeys KeysOf(const Event& ev) {
  return std::visit(
      Overloaded{
          [](const ControlEvent&) {
            return KindKeys{{"ebx"}, "a control event takes only ebx besides control"};
          },
          [](const SlotEvent&) {
            return KindKeys{{"eax", "ebx", "ecx", "edx", "esi", "edi", "cf"},
                            "a slot event takes only eax, ebx, ecx, edx, esi, edi and cf besides "
                            "slot"};
          },
          [](const TrapEvent&) {
            return KindKeys{{"vm", "al"}, "a trap event takes only vm and al besides trap"};
          },
          [](const PokeEvent&) {
            return KindKeys{{"index", "value"},
                            "a poke event takes only index and value besides poke"};
          },
          [](const DisplayInfoEvent&) {
            return KindKeys{{}, "a displayinfo event takes no other key"};
          },
          [](const RegistryEvent&) {
            return KindKeys{{}, "a registry event takes no other key"};
          },
      },
      ev);
}

const Entry* FindKindKey(const std::vector<Entry>& entries, const std::string& path,
                         uint32_t table_line) {
  const Entry* kind = nullptr;
  for (const Entry& k : entries) {
    if (!KindOfKey(k.key)) continue;
    if (kind) {
      Refuse(k.line, Child(path, k.key),
             "an event has exactly one kind key, and this one has both " + std::string(kind->key) +
                 " and " + std::string(k.key));
    }
    kind = &k;
  }
  if (!kind && !entries.empty()) {
    const Entry& first = entries.front();
    Refuse(first.line, Child(path, first.key),
           "'" + KeyText(first.key) + "' is not a kind key, and an event needs one kind key: " +
               Alternatives(kEventKindNames));
  }
  if (!kind) {
    Refuse(table_line, path, "an event needs one kind key: " + Alternatives(kEventKindNames));
  }
  return kind;
}

PokeTarget ReadPokeTarget(const Entry& k, const std::string& path) {
  std::string_view name = String(k, path);
  for (size_t target = 0; target < std::size(kPokeTargetNames); ++target) {
    if (name == kPokeTargetNames[target]) return static_cast<PokeTarget>(target);
  }
  Refuse(k.line, path, "poke takes " + Alternatives(kPokeTargetNames, "\""));
}

Event ReadKindKey(const Entry& k, const std::string& path) {
  Event ev = BlankEvent(*KindOfKey(k.key));
  std::visit(Overloaded{
                 [&](ControlEvent& e) { e.message = Word32(k, path, "a control message"); },
                 [&](SlotEvent& e) {
                   e.slot = Word32(k, path, "a slot number");
                   e.regs.carry = true;
                 },
                 [&](TrapEvent& e) {
                   std::string_view direction = String(k, path);
                   if (direction != "out" && direction != "in") {
                     Refuse(k.line, path, "trap takes \"out\" or \"in\"");
                   }
                   e.output = direction == "out";
                 },
                 [&](PokeEvent& e) { e.target = ReadPokeTarget(k, path); },
                 [&](DisplayInfoEvent& e) { ReadDisplayPatch(k, path, e); },
                 [&](RegistryEvent& e) { e.keys = ReadRegistry(k, path); },
             },
             ev);
  return ev;
}

uint32_t* SlotRegister(Registers& regs, std::string_view key) {
  if (key == "eax") return &regs.eax;
  if (key == "ebx") return &regs.ebx;
  if (key == "ecx") return &regs.ecx;
  if (key == "edx") return &regs.edx;
  if (key == "esi") return &regs.esi;
  return &regs.edi;
}

// The carry on entry: 0 or 1, or false or true.
bool Carry(const Entry& e, const std::string& path) {
  if (e.node->is_boolean()) return Boolean(e, path);
  const toml::value<int64_t>* value = e.node->as_integer();
  if (!value || value->get() < 0 || value->get() > 1) {
    Refuse(e.line, path, "cf is the carry on entry: 0 or 1, false or true");
  }
  return value->get() == 1;
}

// Which of a poke's keys the file gave.
struct PokeKeys {
  bool index = false;
  bool value = false;
};

void ReadEventKey(const Entry& k, const std::string& path, Event& ev, PokeKeys& poke_keys) {
  KindKeys takes = KeysOf(ev);
  if (std::find(takes.keys.begin(), takes.keys.end(), k.key) == takes.keys.end()) {
    Refuse(k.line, path, std::string("unknown key; ") + takes.message);
  }
  if (auto* control = std::get_if<ControlEvent>(&ev)) {
    control->ebx = Handle(k, path);
  } else if (auto* slot = std::get_if<SlotEvent>(&ev)) {
    if (k.key == "cf") {
      slot->regs.carry = Carry(k, path);
    } else {
      *SlotRegister(slot->regs, k.key) = Word32(k, path, "a register value");
    }
  } else if (auto* trap = std::get_if<TrapEvent>(&ev)) {
    if (k.key == "vm") {
      trap->vm = Handle(k, path);
    } else {
      trap->al = Byte(k, path);
    }
  } else if (auto* poke = std::get_if<PokeEvent>(&ev)) {
    if (k.key == "index") {
      poke_keys.index = true;
      poke->index = static_cast<uint8_t>(Unsigned(k, path, 0xFF, "a register index"));
    } else {
      poke_keys.value = true;
      poke->value = Byte(k, path);
    }
  }
}

void CheckPoke(const PokeEvent& poke, uint32_t line, const std::string& path, PokeKeys given) {
  bool takes_index = TakesIndex(poke.target);
  std::string target = PokeTargetName(poke.target);
  if (takes_index && !given.index) {
    Refuse(line, Child(path, "index"), "a poke of " + target + " needs an index");
  }
  if (!takes_index && given.index) {
    Refuse(line, Child(path, "index"), "a poke of " + target + " takes no index");
  }
  if (!given.value) Refuse(line, Child(path, "value"), "a poke needs a value");
}

// An event, and the line where its table starts.
std::pair<Event, uint32_t> ReadEvent(const toml::node& node, size_t number) {
  std::string path = "event[" + std::to_string(number) + "]";
  const toml::table* table = node.as_table();
  if (!table) {
    Refuse(LineOf(node), path, std::string("expected a table, found ") + TypeName(node.type()));
  }
  uint32_t line = LineOf(node);
  std::vector<Entry> entries = InFileOrder(*table);
  if (!line && !entries.empty()) line = entries.front().line;
  const Entry* kind = FindKindKey(entries, path, line);
  Event ev = ReadKindKey(*kind, Child(path, kind->key));
  PokeKeys poke_keys;
  for (const Entry& k : entries) {
    if (&k != kind) ReadEventKey(k, Child(path, k.key), ev, poke_keys);
  }
  if (const auto* poke = std::get_if<PokeEvent>(&ev)) {
    CheckPoke(*poke, kind->line, path, poke_keys);
  }
  return {std::move(ev), line};
}

void ReadEvents(const Entry& e, Scenario& s) {
  const toml::array* array = e.node->as_array();
  if (!array) {
    Refuse(
        e.line, "event",
        std::string("expected an array of tables ([[event]]), found ") + TypeName(e.node->type()));
  }
  for (const toml::node& item : *array) {
    auto [ev, line] = ReadEvent(item, s.events.size());
    s.events.push_back(std::move(ev));
    s.event_lines.push_back(line);
  }
}

std::vector<std::string> RegistryFileNames(const Entry& e) {
  const toml::array* array = e.node->as_array();
  if (!array) {
    Refuse(e.line, "registry_files",
           std::string("expected an array of file names, found ") + TypeName(e.node->type()));
  }
  std::vector<std::string> names;
  for (const toml::node& item : *array) {
    names.emplace_back(
        String({e.key, &item, LineOf(item) ? LineOf(item) : e.line, 0}, "registry_files"));
  }
  return names;
}

Scenario ReadDocument(const toml::table& root) {
  Scenario s;
  for (const Entry& e : InFileOrder(root)) {
    if (e.key == "controller") {
      ReadController(e, s.controller);
    } else if (e.key == "host") {
      ReadHost(e, s.host);
    } else if (e.key == "registry") {
      s.registry = ReadRegistry(e, "registry");
    } else if (e.key == "event") {
      ReadEvents(e, s);
    } else if (e.key == "registry_files") {
      s.registry_files = RegistryFileNames(e);
    } else {
      UnknownKey(e, KeyText(e.key), "controller, host, registry, registry_files and event");
    }
  }
  return s;
}

// Line `number` (from 1) of `text`.
std::string_view LineText(std::string_view text, uint32_t number) {
  for (uint32_t line = 1; line < number; ++line) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return text.substr(0, text.find('\n'));
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The key as the file writes it: the header of a table line, or the key of the key-value pair
// whose value starts at `column` (keys in quotes, dotted keys and inline tables included).
std::string_view KeyAsWritten(std::string_view line, uint32_t column) {
  bool header = TrimBlanks(line).starts_with('[');
  size_t start = header ? line.find_first_not_of("[ \t") : 0;
  size_t end = header ? line.size() : std::min<size_t>(column ? column - 1 : 0, line.size());
  std::string_view key;
  char quote = 0;
  for (size_t i = start; i < end; ++i) {
    char c = line[i];
    if (quote) {
      if (c == '\\' && quote == '"') ++i;
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (header && c == ']') {
      return TrimBlanks(line.substr(start, i - start));
    } else if (c == '{' || c == ',') {
      start = i + 1;
    } else if (c == '=') {
      key = TrimBlanks(line.substr(start, i - start));
    }
  }
  return key;
}

// toml++ names a key defined twice in its own spelling, which garbles quoted keys: the message
// names it as the file writes it.
std::string DescriptionNamingKeyAsWritten(const toml::parse_error& e, std::string_view text) {
  std::string description(e.description());
  size_t open = description.find('\'');
  size_t close = description.rfind('\'');
  if (description.find("cannot redefine existing") == std::string::npos || open == close) {
    return description;
  }
  std::string_view key =
      KeyAsWritten(LineText(text, e.source().begin.line), e.source().begin.column);
  if (key.empty()) return description;
  return description.substr(0, open + 1) + std::string(key) + description.substr(close);
}

std::string Located(std::string_view file, uint32_t line) {
  std::string text(file);
  if (line) text += ":" + std::to_string(line);
  return text;
}

}  // namespace

ScenarioResult ReadScenario(std::string_view text, std::string_view file_name) noexcept {
  ScenarioResult result;
  try {
    try {
      // The messages name the file themselves; given none, the parser does not share a copy
      // of the name with every node it makes.
      toml::table root = toml::parse(text);
      result.scenario = ReadDocument(root);
    } catch (const toml::parse_error& e) {
      result.error = Located(file_name, e.source().begin.line) +
                     ": not valid TOML: " + DescriptionNamingKeyAsWritten(e, text);
    } catch (const Refusal& r) {
      result.error = Located(file_name, r.line) + ": key '" + r.key + "': " + r.text;
    } catch (const std::exception& e) {
      result.error = Located(file_name, 0) + ": cannot be read: " + e.what();
    }
  } catch (...) {
    result.scenario.reset();
    result.error = Located(file_name, 0) + ": cannot be read";
  }
  // The message stays one line even when it quotes the file: a key or a character of the
  // text may be a newline or another control character.
  result.error = OneLine(result.error);
  if (!result.error.empty()) result.scenario.reset();
  return result;
}

// The writer.

namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ByteArray(const std::vector<uint8_t>& bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += Hex(bytes[i]);
  }
  return out + "]";
}

std::string ValueText(const RegistryData& data) {
  std::optional<std::string_view> text = data.Text();
  return text ? Quoted(*text) : ByteArray(data.bytes);
}

std::string DisplayFields(const DisplayInfoEvent& d) {
  std::string out;
  auto add = [&out](const char* name, std::optional<uint32_t> value) {
    if (!value) return;
    out += out.empty() ? " " : ", ";
    out += std::string(name) + " = " + std::to_string(*value);
  };
  add("x", d.x ? std::optional<uint32_t>(*d.x) : std::nullopt);
  add("y", d.y ? std::optional<uint32_t>(*d.y) : std::nullopt);
  add("bpp", d.bpp ? std::optional<uint32_t>(*d.bpp) : std::nullopt);
  add("ceiling", d.ceiling ? std::optional<uint32_t>(*d.ceiling) : std::nullopt);
  return "{" + out + (out.empty() ? "}" : " }");
}

using KeyWritten = std::pair<std::string, std::vector<const RegistryKeyValues::Value*>>;

// The keys as a file names each once: those spelled alike as one, in the order they first appear.
std::vector<KeyWritten> ByKey(const std::vector<RegistryKeyValues>& keys) {
  std::vector<KeyWritten> written;
  for (const RegistryKeyValues& key : keys) {
    auto it = written.begin();
    while (it != written.end() && it->first != key.path) ++it;
    if (it == written.end()) it = written.insert(written.end(), {key.path, {}});
    for (const RegistryKeyValues::Value& value : key.values) {
      if (value.name.empty()) continue;
      // A later value of the same name replaces the earlier one, as in the registry; a file may
      // name each key only once.
      auto same = it->second.begin();
      while (same != it->second.end() && !SameRegistryName((*same)->name, value.name)) ++same;
      if (same == it->second.end()) {
        it->second.push_back(&value);
      } else {
        *same = &value;
      }
    }
  }
  return written;
}

std::string InlineRegistry(const std::vector<RegistryKeyValues>& keys) {
  std::string out = "{ ";
  bool first_key = true;
  for (const auto& [key, values] : ByKey(keys)) {
    if (!first_key) out += ", ";
    first_key = false;
    out += Quoted(key) + " = {";
    for (size_t i = 0; i < values.size(); ++i) {
      out += i ? ", " : " ";
      out += Quoted(values[i]->name) + " = " + ValueText(values[i]->data);
    }
    out += values.empty() ? "}" : " }";
  }
  return out + " }";
}

void WriteRegisterTable(std::string& out, const char* name, const std::array<uint8_t, 256>& regs) {
  out += std::string("\n[controller.") + name + "]\n";
  for (size_t i = 0; i < regs.size(); ++i) {
    if (regs[i] != 0) out += "\"" + Hex(static_cast<uint32_t>(i)) + "\" = " + Hex(regs[i]) + "\n";
  }
}

std::string HandleList(const std::vector<VmHandle>& handles) {
  std::string out = "[";
  for (size_t i = 0; i < handles.size(); ++i) out += (i ? ", " : "") + Hex(handles[i]);
  return out + "]";
}

// "control = ", the start of an event's kind key and its value.
std::string KindKey(const Event& event) {
  return std::string(EventKindName(event)) + " = ";
}

}  // namespace

std::string WriteEvent(const Event& event) {
  return std::visit(
      Overloaded{
          [](const ControlEvent& e) {
            std::string out = KindKey(e) + Hex(e.message) + "\n";
            if (e.ebx) out += "ebx = " + Hex(*e.ebx) + "\n";
            return out;
          },
          [](const SlotEvent& e) {
            const Registers& r = e.regs;
            return KindKey(e) + std::to_string(e.slot) + "\neax = " + Hex(r.eax) +
                   "\nebx = " + Hex(r.ebx) + "\necx = " + Hex(r.ecx) + "\nedx = " + Hex(r.edx) +
                   "\nesi = " + Hex(r.esi) + "\nedi = " + Hex(r.edi) +
                   "\ncf = " + (r.carry ? "1" : "0") + "\n";
          },
          [](const TrapEvent& e) {
            std::string out = KindKey(e) + "\"" + (e.output ? "out" : "in") + "\"\n";
            if (e.vm) out += "vm = " + Hex(*e.vm) + "\n";
            return out + "al = " + Hex(e.al) + "\n";
          },
          [](const PokeEvent& e) {
            std::string out = KindKey(e) + "\"" + PokeTargetName(e.target) + "\"\n";
            if (TakesIndex(e.target)) out += "index = " + Hex(e.index) + "\n";
            return out + "value = " + Hex(e.value) + "\n";
          },
          [](const DisplayInfoEvent& e) { return KindKey(e) + DisplayFields(e) + "\n"; },
          [](const RegistryEvent& e) { return KindKey(e) + InlineRegistry(e.keys) + "\n"; },
      },
      event);
}

std::string WriteScenario(const Scenario& s) {
  std::string out = "[controller]\n";
  out += "misc = " + Hex(s.controller.misc) + "\n";
  out += "seq_index = " + Hex(s.controller.seq_index) + "\n";
  out += "crtc_index = " + Hex(s.controller.crtc_index) + "\n";
  WriteRegisterTable(out, "seq", s.controller.seq);
  WriteRegisterTable(out, "crtc", s.controller.crtc);

  const HostConfig& h = s.host;
  out += "\n[host]\n";
  out += "system_vm = " + Hex(h.system_vm) + "\n";
  out += "vms = " + HandleList(h.vms) + "\n";
  out += "special_vms = " + HandleList({h.special_vm1, h.special_vm2}) + "\n";
  out += "cb_offset = " + Hex(h.cb_offset) + "\n";
  out += "control_block_fill = " + Hex(h.control_block_fill) + "\n";
  out += std::string("map_fails = ") + (h.map_fails ? "true" : "false") + "\n";
  out += "dispatch_entries = " + std::to_string(h.dispatch_entries) + "\n";
  out += "displayinfo = " +
         DisplayFields({h.display.x, h.display.y, h.display.ceiling, h.display.bpp}) + "\n";

  for (const auto& [key, values] : ByKey(s.registry)) {
    out += "\n[registry." + Quoted(key) + "]\n";
    for (const RegistryKeyValues::Value* value : values) {
      out += Quoted(value->name) + " = " + ValueText(value->data) + "\n";
    }
  }
  for (const Event& event : s.events) out += "\n[[event]]\n" + WriteEvent(event);
  return out;
}

}  // namespace qormini::sim
