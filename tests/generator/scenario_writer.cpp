/*
 * Writes a scenario as TOML: controller, host, registry, then the events in their order. Describe
 * and ToToml both get an event's text from EventToml, so a one-line description shows the same
 * fields as the file. Registry entries pass through ByKey first, in the main table and in registry
 * events alike, because TOML does not allow a repeated key.
 */
#include "tests/generator/scenario_writer.h"

#include <cctype>
#include <cstdio>

namespace qormini::sim {
namespace {

std::string Hex(uint32_t value) {
  // The longest result, 0xFFFFFFFF, takes 11 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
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

std::string ValueText(const RegistryEntry& entry) {
  return entry.is_text ? Quoted(entry.text) : ByteArray(entry.bytes);
}

// Leaves out fields without a value: x 640 and bpp 8 give { x = 640, bpp = 8 }, and no fields at
// all give {}.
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

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Registry entries grouped by key, in the order the keys first appear.
std::vector<std::pair<std::string, std::vector<const RegistryEntry*>>> ByKey(
    const std::vector<RegistryEntry>& entries) {
  // A vector searched from the front keeps first-appearance order. The result points into the
  // caller's entries, which must outlive it. Keys are compared exactly, value names without regard
  // to case.
  std::vector<std::pair<std::string, std::vector<const RegistryEntry*>>> keys;
  for (const RegistryEntry& entry : entries) {
    auto it = keys.begin();
    while (it != keys.end() && it->first != entry.key) ++it;
    if (it == keys.end()) it = keys.insert(keys.end(), {entry.key, {}});
    // An entry without a name only makes its key appear, so a key with no values is still written.
    if (entry.name.empty()) continue;
    // A later value of the same name replaces the earlier one, as in the registry; a file may
    // name each key only once.
    auto same = it->second.begin();
    while (same != it->second.end() && !SameName((*same)->name, entry.name)) ++same;
    // The replacement takes the earlier value's place: A=1, B=2, a=3 comes out as a=3, B=2.
    if (same == it->second.end()) {
      it->second.push_back(&entry);
    } else {
      *same = &entry;
    }
  }
  return keys;
}

// Stays on one line, as a TOML 1.0 inline table must.
std::string InlineRegistry(const std::vector<RegistryEntry>& entries) {
  std::string out = "{ ";
  bool first_key = true;
  for (const auto& [key, values] : ByKey(entries)) {
    if (!first_key) out += ", ";
    first_key = false;
    out += Quoted(key) + " = {";
    for (size_t i = 0; i < values.size(); ++i) {
      out += i ? ", " : " ";
      out += Quoted(values[i]->name) + " = " + ValueText(*values[i]);
    }
    out += values.empty() ? "}" : " }";
  }
  return out + " }";
}

void WriteRegisterTable(std::string& out, const char* name, const std::array<uint8_t, 256>& regs) {
  out += std::string("\n[controller.") + name + "]\n";
  for (size_t i = 0; i < regs.size(); ++i) {
    // Registers at zero are left out. Index 0x19 holding 0x85 is written as "0x19" = 0x85.
    if (regs[i] != 0) out += "\"" + Hex(static_cast<uint32_t>(i)) + "\" = " + Hex(regs[i]) + "\n";
  }
}

std::string HandleList(const std::vector<VmHandle>& handles) {
  std::string out = "[";
  for (size_t i = 0; i < handles.size(); ++i) out += (i ? ", " : "") + Hex(handles[i]);
  return out + "]";
}

std::string EventToml(const Event& event) {
  // std::visit needs a lambda for each kind of event, so a new kind without one does not compile.
  return std::visit(
      Overloaded{
          [](const ControlEvent& e) {
            std::string out = "control = " + Hex(e.message) + "\n";
            if (e.ebx) out += "ebx = " + Hex(*e.ebx) + "\n";
            return out;
          },
          [](const SlotEvent& e) {
            const Registers& r = e.regs;
            return "slot = " + std::to_string(e.slot) + "\neax = " + Hex(r.eax) +
                   "\nebx = " + Hex(r.ebx) + "\necx = " + Hex(r.ecx) + "\nedx = " + Hex(r.edx) +
                   "\nesi = " + Hex(r.esi) + "\nedi = " + Hex(r.edi) +
                   "\ncf = " + (r.carry ? "1" : "0") + "\n";
          },
          [](const TrapEvent& e) {
            std::string out = std::string("trap = \"") + (e.output ? "out" : "in") + "\"\n";
            if (e.vm) out += "vm = " + Hex(*e.vm) + "\n";
            return out + "al = " + Hex(e.al) + "\n";
          },
          [](const PokeEvent& e) {
            std::string out = std::string("poke = \"") + PokeTargetName(e.target) + "\"\n";
            // The index is written just for targets that take one.
            if (TakesIndex(e.target)) out += "index = " + Hex(e.index) + "\n";
            return out + "value = " + Hex(e.value) + "\n";
          },
          [](const DisplayInfoEvent& e) { return "displayinfo = " + DisplayFields(e) + "\n"; },
          [](const RegistryEvent& e) { return "registry = " + InlineRegistry(e.values) + "\n"; },
      },
      event);
}

}  // namespace

std::string Describe(const Event& event) {
  std::string text = EventToml(event);
  for (char& c : text) {
    // The closing newline becomes a trailing space, which the next loop removes. Newlines inside
    // strings were already escaped by Quoted.
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ToToml(const Scenario& s) {
  // The plain keys have to come before the seq and crtc tables, because in TOML a key belongs to
  // the last header above it.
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
  // The braces follow the member order, with ceiling before bpp, while DisplayFields writes bpp
  // first.
  out += "displayinfo = " +
         DisplayFields({h.display.x, h.display.y, h.display.ceiling, h.display.bpp}) + "\n";

  for (const auto& [key, values] : ByKey(s.registry)) {
    // Quoting makes the whole path one key segment, with its backslashes doubled.
    out += "\n[registry." + Quoted(key) + "]\n";
    for (const RegistryEntry* value : values) {
      out += Quoted(value->name) + " = " + ValueText(*value) + "\n";
    }
  }
  for (const Event& event : s.events) out += "\n[[event]]\n" + EventToml(event);
  return out;
}

}  // namespace qormini::sim
