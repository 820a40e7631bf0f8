/*
 * Writes a run as lines of JSON: the starting machine, then one line per event, then the final
 * state with the closing notes. Each observer call fills the shared line buffer through a small
 * streaming writer, which places commas and brackets as values arrive, so the helpers must be
 * called in output order. Helpers named for members write into an object the caller has opened;
 * the others write one complete value. The closing notes are only stored when they arrive, so they
 * must be delivered before the finish call that prints them.
 */
#include "tools/qorsim/showing/trace_json.h"

#include <array>
#include <charconv>
#include <concepts>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "sim/registry.h"
#include "tools/qorsim/running/changes.h"
#include "tools/qorsim/running/state_fields.h"

namespace qormini::qorsim {
namespace {

// Writes one line of JSON into a string, compact and in the order it is given, as the JSON
// library's dump() writes it: no spaces, integers in decimal, strings as UTF-8 with only quote,
// backslash and control characters escaped. Writing straight out spares building the values:
// the library's ordered objects copy every member, with all it holds, each time they grow.
class JsonLine {
 public:
  // Appends to the caller's string, which must outlive the writer.
  explicit JsonLine(std::string& out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The next value is the member `name` of the open object.
  JsonLine& Key(std::string_view name) {
    // The comma goes before the name, and the flag then stops the value from adding another: two
    // members come out as "a":1,"b":2. Each key must be followed by exactly one value, object or
    // array.
    Separate();
    String(name);
    out_ += ':';
    after_key_ = true;
    return *this;
  }

  void Value(bool b) {
    Separate();
    out_ += b ? "true" : "false";
  }
  // Bytes come out as decimal numbers, not characters, and 24 characters hold any 64-bit integer
  // with its sign. A bool takes the overload above, which wins over a template on an exact match.
  void Value(std::integral auto n) {
    Separate();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  void Value(std::string_view s) {
    Separate();
    String(s);
  }
  // Without this overload a string literal would convert to bool in preference to string_view, and
  // be written as true.
  void Value(const char* s) { Value(std::string_view(s)); }

  template <typename Range>
  void Numbers(const Range& numbers) {
    BeginArray();
    for (auto n : numbers) Value(n);
    EndArray();
  }

 private:
  // Open does not check the depth, so nesting must stay within this. The deepest path here, the
  // bytes of a registry value, takes seven levels.
  static constexpr int kMaxDepth = 16;

  // A comma before every value but the first of its object or array.
  void Separate() {
    // A value straight after its key needs no comma, since the key has already written the one for
    // the whole member.
    if (after_key_) {
      after_key_ = false;
    } else if (depth_ > 0 && !first_[depth_ - 1]) {
      out_ += ',';
    }
    if (depth_ > 0) first_[depth_ - 1] = false;
  }
  void Open(char bracket) {
    // Must run before the depth grows, because the comma belongs to the enclosing object or array,
    // not to the one being opened.
    Separate();
    out_ += bracket;
    first_[depth_++] = true;
  }
  void Close(char bracket) {
    // The enclosing level was marked as non-empty when this one was opened, so the next value
    // there gets its comma.
    --depth_;
    out_ += bracket;
  }
  // Runs of bytes that stand for themselves are appended whole; only quote, backslash and
  // control characters are escaped.
  void String(std::string_view s) {
    out_ += '"';
    // Start of the bytes not yet copied. For a"b the loop appends a, then the escaped quote, and
    // the tail after the loop appends b.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      auto byte = static_cast<unsigned char>(s[i]);
      // Bytes from 0x80 up pass through unchanged, so text that may not be UTF-8 has to go through
      // JsonText first.
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      out_.append(s.substr(run, i - run));
      Escape(byte);
      run = i + 1;
    }
    out_.append(s.substr(run));
    out_ += '"';
  }
  void Escape(unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xF];
    }
  }

  std::string& out_;
  bool first_[kMaxDepth] = {};
  int depth_ = 0;
  bool after_key_ = false;
};

// Texts of the driver (key paths built from registry bytes) may hold any byte. Each byte becomes
// the character of the same number (U+0000 to U+00FF), so the trace is valid JSON and every byte
// can be read back; ASCII text reads as itself.
std::string JsonText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Two-byte UTF-8: the top two bits go in the first byte and the low six in the second, so
      // 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// For text that may hold arbitrary bytes, such as registry names and note texts; fixed names go to
// Value directly.
void WriteText(JsonLine& w, std::string_view bytes) {
  w.Value(JsonText(bytes));
}

void WritePortAccess(JsonLine& w, const sim::PortAccess& a) {
  const char* kind = a.access == sim::Access::kIn    ? "in"
                     : a.access == sim::Access::kOut ? "out"
                                                     : "outw";
  w.BeginArray();
  w.Value(kind);
  w.Value(a.port);
  w.Value(a.value);
  w.EndArray();
}

void WriteHostCall(JsonLine& w, const sim::HostCall& call) {
  w.BeginArray();
  w.Value(sim::HostOpName(call.op));
  // Only the first `arg_count` slots are in use. Text arguments become JSON strings and the rest
  // numbers, so a reader can tell them apart by type.
  for (uint8_t i = 0; i < call.arg_count; ++i) {
    const sim::HostArg& arg = call.args[i];
    if (arg.is_text) {
      WriteText(w, arg.Text());
    } else {
      w.Value(arg.number);
    }
  }
  w.EndArray();
}

void WriteRegisters(JsonLine& w, const Registers& r) {
  w.BeginObject();
  w.Key("eax").Value(r.eax);
  w.Key("ebx").Value(r.ebx);
  w.Key("ecx").Value(r.ecx);
  w.Key("edx").Value(r.edx);
  w.Key("esi").Value(r.esi);
  w.Key("edi").Value(r.edi);
  // The conditional yields an int, so the flag is written as 1 or 0 rather than true or false.
  w.Key("cf").Value(r.carry ? 1 : 0);
  w.EndObject();
}

// The JSON type follows the field: a truth is a bool, a text a string, a single value a bare
// number, and several values an array. State and state changes both come through here, so a field
// looks the same in each.
void WriteField(JsonLine& w, const StateField& field) {
  if (field.shown == Shown::kTruth) {
    w.Value(field.values[0] != 0);
  } else if (field.shown == Shown::kText) {
    WriteText(w, field.text());
  } else if (field.count == 1) {
    w.Value(field.values[0]);
  } else {
    w.Numbers(std::span(field.values.data(), field.count));
  }
}

void WriteState(JsonLine& w, const DeviceState& s) {
  w.BeginObject();
  for (const StateField& field : StateFields(s)) {
    w.Key(field.name);
    WriteField(w, field);
  }
  w.EndObject();
}

// ---- The first line: the machine as the scenario set it up ----------------------------------

void WriteControllerMembers(JsonLine& w, const sim::ControllerRegisters& regs) {
  w.Key("seq").Numbers(regs.seq);
  w.Key("crtc").Numbers(regs.crtc);
  w.Key("misc").Value(regs.misc);
  w.Key("seq_index").Value(regs.seq_index);
  w.Key("crtc_index").Value(regs.crtc_index);
}

void WriteDisplay(JsonLine& w, const sim::DisplayDescription& d) {
  w.BeginObject();
  w.Key("x").Value(d.x);
  w.Key("y").Value(d.y);
  w.Key("bpp").Value(d.bpp);
  w.Key("ceiling").Value(d.ceiling);
  w.EndObject();
}

void WriteHostConfig(JsonLine& w, const sim::HostConfig& h) {
  w.BeginObject();
  w.Key("system_vm").Value(h.system_vm);
  w.Key("vms").Numbers(h.vms);
  w.Key("special_vms").Numbers(std::array{h.special_vm1, h.special_vm2});
  w.Key("cb_offset").Value(h.cb_offset);
  w.Key("control_block_fill").Value(h.control_block_fill);
  w.Key("map_fails").Value(h.map_fails);
  w.Key("dispatch_entries").Value(h.dispatch_entries);
  w.Key("displayinfo");
  WriteDisplay(w, h.display);
  w.EndObject();
}

void WriteRegistryValue(JsonLine& w, const sim::RegistryKeyValues::Value& value) {
  w.BeginObject();
  w.Key("name");
  WriteText(w, value.name);
  w.Key("type").Value(value.data.type);
  w.Key("bytes").Numbers(value.data.bytes);
  // The text is an addition for data that reads as text; the bytes are written in any case, so
  // nothing is lost when it is absent.
  if (std::optional<std::string_view> text = value.data.Text()) {
    w.Key("text");
    WriteText(w, *text);
  }
  w.EndObject();
}

// The keys in order, each with its values; a key spelled as the one before it goes on in that
// one's object.
void WriteRegistry(JsonLine& w, const std::vector<sim::RegistryKeyValues>& keys) {
  auto close_key = [&w] {
    w.EndArray();
    w.EndObject();
  };
  w.BeginArray();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Only neighbours are compared, so the order of the list is kept: paths A, A, B, A give three
    // objects, for A, B and A again.
    if (i == 0 || keys[i].path != keys[i - 1].path) {
      if (i) close_key();
      w.BeginObject();
      WriteText(w.Key("key"), keys[i].path);
      w.Key("values").BeginArray();
    }
    for (const sim::RegistryKeyValues::Value& value : keys[i].values) {
      // Values without a name are skipped, but their key is still listed, if need be with an empty
      // array.
      if (!value.name.empty()) WriteRegistryValue(w, value);
    }
  }
  // The loop closes a key only on meeting the next one, so the last is still open here.
  if (!keys.empty()) close_key();
  w.EndArray();
}

// ---- Per event ------------------------------------------------------------------------------

void WriteInputMembers(JsonLine& w, const EventRecord& r, const Machine& machine) {
  // Every kind of event needs a handler, as there is no catch-all: a kind added to the variant
  // will not compile until it is given one here.
  std::visit(sim::Overloaded{
                 [&](const sim::ControlEvent& e) {
                   w.Key("message").Value(e.message);
                   WriteRegisters(w.Key("regs"), r.regs_in);
                 },
                 [&](const sim::SlotEvent& e) {
                   w.Key("slot").Value(e.slot);
                   WriteRegisters(w.Key("regs"), r.regs_in);
                 },
                 [&](const sim::TrapEvent& e) {
                   // The VM is taken from EBX as the driver received it, not from the event.
                   w.Key("vm").Value(r.regs_in.ebx);
                   w.Key("direction").Value(e.output ? "out" : "in");
                   w.Key("al").Value(e.al);
                   WriteRegisters(w.Key("regs"), r.regs_in);
                 },
                 [&](const sim::PokeEvent& e) {
                   w.Key("target").Value(sim::PokeTargetName(e.target));
                   if (sim::TakesIndex(e.target)) w.Key("index").Value(e.index);
                   w.Key("value").Value(e.value);
                 },
                 [&](const sim::DisplayInfoEvent&) {
                   // Read from the machine rather than the event, so it shows what the host holds
                   // at the time of this call.
                   WriteDisplay(w.Key("displayinfo"), machine.host().config().display);
                 },
                 [&](const sim::RegistryEvent& e) { WriteRegistry(w.Key("registry"), e.keys); },
             },
             *r.event);
}

// Calls with nothing to report write no members and leave an empty object. That keeps this list in
// step with the "host" list: entry i of one belongs to entry i of the other.
void WriteHostResultMembers(JsonLine& w, const sim::HostCall& call) {
  switch (call.op) {
    case sim::HostOp::kMapPhysToLinear:
      w.Key("address").Value(call.LinearAddress());
      break;
    case sim::HostOp::kAllocateDeviceCbArea:
      w.Key("offset").Value(call.ControlBlockOffset());
      break;
    case sim::HostOp::kRegOpenKey:
      w.Key("error").Value(call.result);
      // A non-zero result is an error, and then there is no handle to show.
      if (!call.result) w.Key("handle").Value(call.KeyHandle());
      break;
    case sim::HostOp::kRegQueryValueEx:
      w.Key("error").Value(call.result);
      // After a failed query only the error is written; type, size and bytes appear on success
      // alone.
      if (call.result) break;
      w.Key("type").Value(call.ValueType());
      w.Key("size").Value(call.ValueSize());
      w.Key("bytes").Numbers(std::span(call.data.data(), call.data_size));
      break;
    case sim::HostOp::kGetMiniDispatchTable:
      w.Key("entries").Value(call.DispatchEntries());
      break;
    case sim::HostOp::kTakeoverVgaPort:
      w.Key("previous").Value(call.PreviousPortHandler());
      break;
    case sim::HostOp::kGetSpecialVmIds: {
      const uint32_t vms[] = {call.SpecialVm1(), call.SpecialVm2()};
      w.Key("vms").Numbers(std::span(vms));
      break;
    }
    case sim::HostOp::kGetDisplayInfo:
      w.Key("x").Value(call.DisplayWidth());
      w.Key("y").Value(call.DisplayHeight());
      w.Key("bpp").Value(call.DisplayBitsPerPixel());
      w.Key("ceiling").Value(call.RefreshCeiling());
      break;
    default:
      break;
  }
}

// Port accesses and host calls are stored in separate lists, and this tells how they interleave:
// "io", "host", "io" stands for the first access, the first call, then the second access.
void WriteOrder(JsonLine& w, const std::vector<Step>& order) {
  w.BeginArray();
  for (const Step& step : order) w.Value(step.kind == Step::Kind::kPortAccess ? "io" : "host");
  w.EndArray();
}

void WriteByteChange(JsonLine& w, ByteChange c) {
  w.Numbers(std::array{c.from, c.to});
}

// Both register banks share one list of changes, so this is called once for each and `seq` picks
// the bank. An entry is index, old value, new value: register 1 going from 0x01 to 0x21 gives
// [1,1,33].
void WriteRegisterChanges(JsonLine& w, const std::vector<RegisterChange>& changes, bool seq) {
  w.BeginArray();
  for (const RegisterChange& r : changes) {
    if (r.seq == seq) w.Numbers(std::array{r.index, r.value.from, r.value.to});
  }
  w.EndArray();
}

// Each changed field maps to a pair of old and new. A field with several values gives nested
// arrays, such as [[1,2],[1,3]].
void WriteStateChanges(JsonLine& w, const std::vector<FieldChange>& changes) {
  w.BeginObject();
  for (const FieldChange& f : changes) {
    w.Key(f.to.name).BeginArray();
    WriteField(w, f.from);
    WriteField(w, f.to);
    w.EndArray();
  }
  w.EndObject();
}

void WriteBlockChanges(JsonLine& w, const std::vector<BlockChange>& blocks) {
  w.BeginObject();
  for (const BlockChange& block : blocks) {
    // JSON member names must be strings, so the handle is written as decimal text.
    w.Key(std::to_string(block.vm)).BeginArray();
    for (const BlockByteChange& b : block.bytes) {
      w.BeginArray();
      w.Value(b.offset);
      w.Value(b.value.from);
      w.Value(b.value.to);
      w.EndArray();
    }
    w.EndArray();
  }
  w.EndObject();
}

void WriteChanges(JsonLine& w, const EventChanges& c) {
  w.BeginObject();
  WriteRegisterChanges(w.Key("seq"), c.registers, true);
  WriteRegisterChanges(w.Key("crtc"), c.registers, false);
  // The single registers appear only if they changed, while the lists and objects around them are
  // always written, even when empty.
  if (c.misc) WriteByteChange(w.Key("misc"), *c.misc);
  if (c.seq_index) WriteByteChange(w.Key("seq_index"), *c.seq_index);
  if (c.crtc_index) WriteByteChange(w.Key("crtc_index"), *c.crtc_index);
  WriteStateChanges(w.Key("state"), c.state);
  WriteBlockChanges(w.Key("blocks"), c.blocks);
  w.EndObject();
}

void WriteNotes(JsonLine& w, const std::vector<Note>& notes) {
  w.BeginArray();
  for (const Note& n : notes) {
    w.BeginObject();
    w.Key("kind").Value(n.kind);
    WriteText(w.Key("key"), n.key);
    WriteText(w.Key("name"), n.name);
    WriteText(w.Key("text"), n.text);
    w.EndObject();
  }
  w.EndArray();
}

// Every VM's block under its handle, in the order of the VMs, a handle listed twice once.
void WriteBlocks(JsonLine& w, const Machine& machine) {
  w.BeginObject();
  std::unordered_set<VmHandle> listed;
  for (VmHandle vm : machine.host().config().vms) {
    // The insert fails for a handle already seen, which keeps a member name from appearing twice
    // in the object.
    if (listed.insert(vm).second) w.Key(std::to_string(vm)).Numbers(machine.BlockOf(vm));
  }
  w.EndObject();
}

void WriteEvent(JsonLine& w, const EventRecord& record, const Machine& machine) {
  w.BeginObject();
  w.Key("event").Value(record.number);
  w.Key("kind").Value(sim::EventKindName(*record.event));
  if (const auto* slot = std::get_if<sim::SlotEvent>(record.event)) w.Key("slot").Value(slot->slot);
  // The entry, and the registers on return further down, exist only for events that call into the
  // driver; a reader must expect both to be missing.
  if (record.is_call) w.Key("entry").Value(record.entry);
  w.Key("io").BeginArray();
  for (const sim::PortAccess& a : record.io) WritePortAccess(w, a);
  w.EndArray();
  w.Key("host").BeginArray();
  for (const sim::HostCall& call : record.host) WriteHostCall(w, call);
  w.EndArray();
  if (record.is_call) WriteRegisters(w.Key("regs"), record.regs_out);
  // Fields added after the ones above; readers of the earlier fields skip them.
  w.Key("input").BeginObject();
  WriteInputMembers(w, record, machine);
  w.EndObject();
  // A second pass over the same calls in the same order, kept apart from "host" so that the
  // entries there hold only a name and arguments.
  w.Key("host_results").BeginArray();
  for (const sim::HostCall& call : record.host) {
    w.BeginObject();
    WriteHostResultMembers(w, call);
    w.EndObject();
  }
  w.EndArray();
  WriteOrder(w.Key("order"), record.order);
  // The differences are worked out here from the record itself, not from the machine's current
  // state.
  WriteChanges(w.Key("changes"), ChangesOf(record));
  WriteNotes(w.Key("notes"), record.notes);
  // Left out altogether when the record carries no count.
  if (record.instructions) w.Key("instructions").Value(*record.instructions);
  w.EndObject();
}

// One line of the trace, written into `buffer` (kept from line to line, so that its storage is
// reused) and then to `out`.
template <typename Write>
void WriteLine(std::ostream& out, std::string& buffer, Write write) {
  // Clearing drops the last line's text, and the new writer starts at depth zero with no pending
  // key. `write` must close everything it opens, as nothing here does it.
  buffer.clear();
  JsonLine w(buffer);
  write(w);
  buffer += '\n';
  out << buffer;
}

}  // namespace

void JsonTraceWriter::OnStart(const Scenario& scenario, const Machine& machine) {
  WriteLine(out_, line_, [&](JsonLine& w) {
    w.BeginObject();
    w.Key("version").Value(kTraceFormatVersion);
    w.Key("initial").BeginObject();
    w.Key("controller").BeginObject();
    WriteControllerMembers(w, machine.controller().regs());
    w.EndObject();
    WriteHostConfig(w.Key("host"), machine.host().config());
    WriteRegistry(w.Key("registry"), scenario.registry);
    w.EndObject();
    w.EndObject();
  });
}

void JsonTraceWriter::OnEvent(const EventRecord& record, const Machine& machine) {
  WriteLine(out_, line_, [&](JsonLine& w) { WriteEvent(w, record, machine); });
}

void JsonTraceWriter::OnClosingNotes(const std::vector<Note>& notes) {
  // Copied, because the finish call that prints them is given only the machine.
  closing_notes_ = notes;
}

void JsonTraceWriter::OnFinish(const Machine& machine) {
  WriteLine(out_, line_, [&](JsonLine& w) {
    w.BeginObject();
    w.Key("final").BeginObject();
    WriteState(w.Key("state"), machine.state());
    WriteControllerMembers(w, machine.controller().regs());
    WriteBlocks(w.Key("blocks"), machine);
    WriteNotes(w.Key("notes"), closing_notes_);
    w.EndObject();
    w.EndObject();
  });
  // This is the last line of the trace, so what the stream still buffers is pushed out now rather
  // than whenever the stream is closed.
  out_.flush();
}

}  // namespace qormini::qorsim
