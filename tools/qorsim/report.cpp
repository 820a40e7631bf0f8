/*
 * Turns the records of a simulated run into a report for a person: Begin prints the starting
 * point, OnEvent one entry per event, and OnFinish the end state. For a driver call, OnEvent has
 * DecodeIo replay the port accesses, wraps the result in a Context and lets EntryEffect choose the
 * function that words the effect by the name of the routine. Those functions mostly infer which
 * path the driver took from the ports it touched, the host calls it made and the state before and
 * after. The changes listed below an event come from comparing snapshots, not from the port
 * accesses.
 */
#include "tools/qorsim/report.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "driver/hw/registers.h"
#include "driver/timing/refresh.h"
#include "tools/qorsim/state_fields.h"

namespace qormini::qorsim {
namespace {

// Registry bytes shown to a person: printable ASCII as itself, every other byte as \xNN, so a
// scenario's binary values cannot send control sequences to the terminal.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Where char is signed, a byte such as 0x9B would be negative and print as FFFFFF9B; the
    // unsigned value gives \x9B.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      // Room for the backslash, the x, two digits and the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// Parameters of the terminal's colour sequences; Paint puts them between the escape prefix and the
// closing m.
constexpr const char* kBold = "1";
constexpr const char* kDim = "2";
constexpr const char* kRed = "31";
constexpr const char* kGreen = "32";
constexpr const char* kYellow = "33";
constexpr const char* kCyan = "36";

// OnEvent indents the detail lines by this much, and Wrap counts the same amount towards
// kLineWidth, so both have to use this constant.
constexpr size_t kDetailIndent = 6;
constexpr size_t kLineWidth = 100;
constexpr size_t kBlockBytesShown = 4;  // more changed bytes than this are counted, not listed

// The separate declaration carries the attribute, which makes the compiler check the arguments
// against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // The result is cut at 511 characters, so text of unknown length is better joined with + than
  // passed through %s.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Byte(uint8_t value) {
  return Format("0x%02X", value);
}

// Uses the largest unit that divides the size evenly: 0x200000 gives "2 MB", 0x180000 gives "1536
// KB" and 0x8000 gives "32 KB". Zero divides evenly by everything, so it is tested first and comes
// out as "0 bytes".
std::string Size(uint32_t bytes) {
  if (bytes && bytes % 0x100000 == 0) return Format("%u MB", bytes / 0x100000);
  if (bytes && bytes % 0x400 == 0) return Format("%u KB", bytes / 0x400);
  return Format("%u bytes", bytes);
}

// ---- Registers by name ---------------------------------------------------------------------

struct RegisterName {
  uint8_t index;
  const char* name;
};

constexpr RegisterName kSeqNames[] = {
    {0x10, "memory size"},      {0x13, "aperture low"},       {0x14, "aperture high"},
    {0x15, "write bank"},       {0x16, "read bank"},          {0x19, "aperture enable"},
    {0x1A, "refresh select A"}, {0x1B, "refresh select B"},   {0x1C, "aperture low bits"},
    {0x1E, "refresh select E"}, {0x1F, "aperture high copy"}, {0x20, "extended mode"},
};

constexpr RegisterName kCrtcNames[] = {
    {0x04, "horizontal sync start"},
    {0x05, "horizontal sync end"},
    {0x07, "overflow"},
    {0x10, "vertical sync start"},
    {0x11, "vertical sync end"},
    {0x40, "extended, vsync bit 10"},
    {0x41, "extended, hsync bit 8"},
    {0x50, "chip id"},
    {0x5A, "extended features"},
    {0x5B, "extended features"},
};

// Registers kept in a VM's block that have no name of their own.
bool KeptInBlock(bool seq, uint8_t index) {
  // RegisterLabel asks this after its name lists, so the registers left out here can still have a
  // label: seq 0x15, for example, is found by name. The registers accepted here are ones that
  // BlockByteName places in the block; a change to one function calls for a look at the other.
  if (seq)
    return (index >= 0x10 && index <= 0x2D && index != 0x15 && index != 0x16 && index != 0x1A &&
            index != 0x1B && index != 0x1C && index != 0x1E && index != 0x1F);
  return index == 0x30 || index == 0x31 || (index >= 0x42 && index <= 0x48 && index != 0x43);
}

// Gives "seq 0x15 (write bank)" for a named register, "seq 0x11 (extended)" for an unnamed one
// kept in a block, and the bare "crtc 0x12" for the rest.
std::string RegisterLabel(bool seq, uint8_t index) {
  std::string label = Format("%s 0x%02X", seq ? "seq" : "crtc", index);
  std::span<const RegisterName> names =
      seq ? std::span<const RegisterName>(kSeqNames) : std::span<const RegisterName>(kCrtcNames);
  for (const RegisterName& n : names) {
    if (n.index == index) return label + " (" + n.name + ")";
  }
  if (KeptInBlock(seq, index)) return label + " (extended)";
  return label;
}

// What a register value means, where a person would otherwise work it out.
std::string ValueNote(bool seq, uint8_t index, uint8_t value) {
  if (seq && (index == 0x15 || index == 0x16)) return Format("bank %u", value);
  // The low three bits are not part of the id: a value of 0x8B is reported as chip 0x88.
  if (!seq && index == 0x50) return Format("chip %s", Byte(value & 0xF8).c_str());
  if (seq && index == 0x10) {
    // The top two bits give the size. 0x80 and 0xC0 both count as 4 MB.
    uint8_t bits = value & 0xC0;
    return bits == 0x00 ? "1 MB" : bits == 0x40 ? "2 MB" : "4 MB";
  }
  return "";
}

// The sync positions that the CRTC registers hold: 9 and 11 bits spread over several registers.
uint16_t HorizontalSync(const sim::ControllerRegisters& r) {
  // Bit 4 of crtc 0x41 supplies bit 8: with 0x54 in crtc 0x04 and that bit set, the position is
  // 0x154.
  return static_cast<uint16_t>(r.crtc[0x04] | ((r.crtc[0x41] & 0x10) ? 0x100 : 0));
}
uint16_t VerticalSync(const sim::ControllerRegisters& r) {
  // Bits 0-7 come from crtc 0x10, bit 8 from bit 2 of crtc 0x07, bit 9 from bit 7 of the same
  // register, and bit 10 from bit 4 of crtc 0x40. With 0x8C in 0x10, 0x84 in 0x07 and bit 10
  // clear, the position is 0x38C.
  uint16_t v = r.crtc[0x10];
  if (r.crtc[0x07] & 0x04) v |= 0x100;
  if (r.crtc[0x07] & 0x80) v |= 0x200;
  if (r.crtc[0x40] & 0x10) v |= 0x400;
  return v;
}

// ---- Port accesses -------------------------------------------------------------------------

// A data-register access, with the register it reached.
struct RegisterAccess {
  bool seq;
  uint8_t index;
  bool write;
  uint8_t value;
};

// `lines` has one entry per port access, for the trace. `registers` has an entry just for accesses
// that carried register data, which is what Wrote searches.
struct DecodedIo {
  std::vector<std::string> lines;
  std::vector<RegisterAccess> registers;
};

DecodedIo DecodeIo(const std::vector<sim::PortAccess>& io, const sim::ControllerRegisters& before) {
  DecodedIo out;
  // A data port does not say which register it reaches; that depends on the index selected last.
  // The replay therefore starts from the indexes in force before the event, in case the routine
  // uses a data port without selecting first.
  uint8_t seq_index = before.seq_index;
  uint8_t crtc_index = before.crtc_index;
  // An index read early and written last is the routine putting the index back.
  int saved[2] = {-1, -1};
  // The start value lies past the last access, so without a byte-wide index output nothing matches
  // it. Word outputs do not count, since they write data as well as select.
  size_t last_out[2] = {io.size(), io.size()};
  for (size_t i = 0; i < io.size(); ++i) {
    if (io[i].access == sim::Access::kOut && io[i].port == kSeqIndexPort) last_out[0] = i;
    if (io[i].access == sim::Access::kOut && io[i].port == kCrtcIndexPort) last_out[1] = i;
  }
  for (size_t i = 0; i < io.size(); ++i) {
    const sim::PortAccess& a = io[i];
    // For a word output this is the low half, the index; the high half is the data. 0x0515 sent to
    // the sequencer port writes 0x05 to register 0x15.
    uint8_t byte = static_cast<uint8_t>(a.value);
    bool in = a.access == sim::Access::kIn;
    std::string head =
        a.access == sim::Access::kOutWord
            ? Format("outw 0x%03X <- 0x%04X", a.port, a.value)
            : Format("%-4s 0x%03X %s 0x%02X", in ? "in" : "out", a.port, in ? "->" : "<-", byte);
    std::string what;
    switch (a.port) {
      case kSeqIndexPort:
      case kCrtcIndexPort: {
        bool seq = a.port == kSeqIndexPort;
        uint8_t& index = seq ? seq_index : crtc_index;
        const char* group = seq ? "sequencer" : "CRTC";
        int& kept = saved[seq ? 0 : 1];
        if (in) {
          what = Format("read the %s index", group);
          // Holds the latest index read. It starts at -1, which no byte equals, so an output
          // cannot pass for a restore before there has been a read.
          kept = byte;
        } else if (i == last_out[seq ? 0 : 1] && kept == byte) {
          index = byte;
          what = Format("put the %s index back", group);
        } else if (a.access == sim::Access::kOutWord) {
          index = byte;
          uint8_t data = static_cast<uint8_t>(a.value >> 8);
          what = "write " + RegisterLabel(seq, index) + " = " + Byte(data) + " in one output";
          out.registers.push_back({seq, index, true, data});
        } else {
          index = byte;
          what = "select " + RegisterLabel(seq, index);
        }
        break;
      }
      case kSeqDataPort:
      case kCrtcDataPort: {
        bool seq = a.port == kSeqDataPort;
        uint8_t index = seq ? seq_index : crtc_index;
        what = std::string(in ? "read " : "write ") + RegisterLabel(seq, index);
        // An access is recorded under the index tracked above, so each output to an index port has
        // to update that index, whatever wording it gets.
        out.registers.push_back({seq, index, !in, byte});
        break;
      }
      case kMiscOutputReadPort:
        what = "read the miscellaneous output";
        break;
      default:
        what = "port outside the controller";
        break;
    }
    out.lines.push_back(head + "   " + what);
  }
  return out;
}

// The effect functions use this as evidence of the path taken: a write to one telling register
// shows that the driver got that far. Reads do not count.
bool Wrote(const DecodedIo& io, bool seq, uint8_t index) {
  for (const RegisterAccess& r : io.registers) {
    if (r.write && r.seq == seq && r.index == index) return true;
  }
  return false;
}

// ---- Host calls ----------------------------------------------------------------------------

std::string DescribeCall(const sim::HostCall& call) {
  std::string text = sim::HostOpName(call.op);
  text += "(";
  for (uint8_t i = 0; i < call.arg_count; ++i) {
    if (i) text += ", ";
    const sim::HostArg& arg = call.args[i];
    text += arg.is_text ? "\"" + Printable(arg.Text()) + "\"" : Format("0x%X", arg.number);
  }
  text += ")";
  // For these two calls the result matters to the reader: 0 means found, and another value is
  // shown as the error code.
  if (call.op == sim::HostOp::kRegOpenKey || call.op == sim::HostOp::kRegQueryValueEx) {
    text += call.result == 0 ? " -> found" : Format(" -> not found (%u)", call.result);
  }
  return text;
}

// Returns null if the operation does not occur. The pointer leads into the given vector, so it is
// good as long as the event record is.
const sim::HostCall* LastCall(const std::vector<sim::HostCall>& calls, sim::HostOp op) {
  const sim::HostCall* found = nullptr;
  for (const sim::HostCall& call : calls) {
    if (call.op == op) found = &call;
  }
  return found;
}

const sim::HostCall* QueryOf(const std::vector<sim::HostCall>& calls, std::string_view name) {
  for (const sim::HostCall& call : calls) {
    // The operation is tested first, because args[0] is read as a value name, which fits this
    // operation alone. The name must match exactly, including case.
    if (call.op == sim::HostOp::kRegQueryValueEx && call.args[0].Text() == name) return &call;
  }
  return nullptr;
}

// A registry value as the user wrote it: its text, or its bytes.
std::string RegistryText(const sim::Registry& registry, std::string_view path,
                         std::string_view name) {
  // Registry paths and names compare without regard to case. Only the letters A to Z are folded.
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  for (const sim::Registry::Key& key : registry.keys()) {
    if (lower(key.path) != lower(path)) continue;
    for (const sim::Registry::Value& value : key.values) {
      if (lower(value.name) != lower(name)) continue;
      const std::vector<uint8_t>& bytes = value.data.bytes;
      // The last byte of a string value, its terminator, is left out, so the bytes 30 00 are shown
      // as "0" in quotes. The size check keeps bytes.size() - 1 from wrapping around; an empty
      // value falls through and prints as "[]".
      if (value.data.type == sim::kRegSz && !bytes.empty()) {
        return "\"" + Printable({reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1}) +
               "\"";
      }
      std::string text = "[";
      for (size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + Byte(bytes[i]);
      return text + "]";
    }
  }
  // Reached if the key or the value does not exist.
  return "?";
}

std::string ProductKey(const DeviceState& s) {
  // The length is bounded by the field size, because the path sits in a fixed text field of the
  // state.
  return Printable({s.ProductKeyPath, BoundedLength(s.ProductKeyPath, kTextFieldSize)});
}

// ---- What each entry did -------------------------------------------------------------------

struct Context {
  const EventRecord& r;
  const Machine& machine;
  const DecodedIo& io;
  const DeviceState& before;
  const DeviceState& after;
};

std::string ChipName(uint8_t chip) {
  // These two ids make up family 1; any other id is reported as family 2.
  bool family1 = chip == 0x88 || chip == 0x90;
  return Format("chip 0x%02X (family %d)", chip, family1 ? 1 : 2);
}

// Why start-up left the linear aperture alone.
std::string ApertureSkipped(const Context& c) {
  // Meant for the case where seq 0x14 was not written. The causes are tested in the order in which
  // start-up would meet them: the enable bit as it was before the call, then whether LinearAddress
  // was asked for at all, then whether the query succeeded.
  if (!(c.r.before.seq[0x19] & 0x80)) return "(seq 0x19 bit 7 clear)";
  const sim::HostCall* query = QueryOf(c.r.host, "LinearAddress");
  if (!query) return "(no product key in the registry)";
  return query->result == 0 ? "" : "(no \"LinearAddress\" value)";
}

std::string DeviceInitEffect(const Context& c) {
  const DeviceState& s = c.after;
  // A clear carry flag is the driver's sign of success; the remaining part of the function
  // explains a refusal.
  if (!c.r.regs_out.carry) {
    std::string text = "loaded: " + ChipName(s.ChipId) + ", " + Size(s.VideoMemorySize) +
                       " of video memory, product key \"" + ProductKey(s) + "\"";
    // A write to seq 0x14 shows that the aperture was programmed. The address prints high byte
    // first: 0xE0 in 0x14 and 0x00 in 0x13 read as e000.
    if (Wrote(c.io, true, 0x14)) {
      text += Format(", linear aperture %02x%02x (seq 0x14 = 0x%02X, 0x13 = 0x%02X)",
                     c.r.after.seq[0x14], c.r.after.seq[0x13], c.r.after.seq[0x14],
                     c.r.after.seq[0x13]);
    } else {
      text += ", linear aperture not programmed " + ApertureSkipped(c);
    }
    return text;
  }
  const std::vector<sim::HostCall>& calls = c.r.host;
  // The cause of a refusal is told from how far start-up got. No port access means that it stopped
  // before reading the chip; each later test looks for the host call that the next stage makes.
  // The tests must stay in this order, since each message assumes that the earlier stages were
  // passed.
  if (c.r.io.empty()) {
    return "refused: the host could not map the VGA window at 0xA0000";
  }
  if (!LastCall(calls, sim::HostOp::kAllocateDeviceCbArea)) {
    return "refused: chip " + Byte(c.r.before.crtc[0x50] & 0xF8) +
           " not supported (crtc 0x50 = " + Byte(c.r.before.crtc[0x50]) + ")";
  }
  if (!LastCall(calls, sim::HostOp::kGetMiniDispatchTable)) {
    return "refused: the host gave no control-block area (offset 0)";
  }
  return Format("refused: the dispatch table has %u entries, 49 needed",
                c.machine.host().config().dispatch_entries);
}

std::string ControlEffect(const Context& c) {
  uint32_t message = c.r.event->number;
  // The state before the call decides, because afterwards Initialised cannot tell a first
  // initialisation from a repeated one.
  if ((message == 1 || message == 27) && c.before.Initialised) {
    return "already loaded: the repeated initialisation is ignored";
  }
  return Format("message %u: nothing to do, success", message);
}

std::string SaveAreaBankEffect(const Context& c) {
  uint32_t offset = c.r.regs_in.ecx;
  const Registers& out = c.r.regs_out;
  std::string text;
  // The driver echoes the offset as both size and start when no whole bank fits. A multiple of 64
  // KB is excluded because an ordinary answer can look the same: for offset 0x10000, a start of
  // 0x10000 and a size of 0x10000 both equal the offset.
  if ((offset & 0xFFFF) != 0 && out.edx == offset && out.ecx == offset) {
    text = Format(
        "no whole bank left above offset 0x%X: answered bank %u with the offset as size and "
        "start",
        offset, out.eax & 0xFF);
  } else {
    text = Format("save area above offset 0x%X: bank %u at 0x%X, %s", offset, out.eax & 0xFF,
                  out.ecx, Size(out.edx).c_str());
    if (out.edx == 0x8000) text += " (only one bank left above it)";
  }
  // The request can also switch banking on; comparing both states reports that for the call where
  // it happens and not for later ones.
  if (!c.before.BankingEnabled && c.after.BankingEnabled) text += "; banking now enabled";
  return text;
}

std::string NotEnabled() {
  return "banking not enabled yet (no save-area bank asked for): nothing done";
}

std::string SelectSaveAreaBankEffect(const Context& c) {
  // A call that touches no port did nothing. A bank saved earlier explains that first; otherwise
  // banking was not enabled.
  if (c.r.io.empty()) {
    if (c.before.SavedBank != kNoSavedBank) {
      return Format("bank %u is saved already: nothing done", c.before.SavedBank);
    }
    return NotEnabled();
  }
  return Format("bank %u selected for reading and writing; bank %u saved for RestoreBank",
                c.after.SaveAreaBank, c.after.SavedBank);
}

std::string RestoreBankEffect(const Context& c) {
  // Three outcomes, told apart by the ports: no access means that no bank was saved, a write to
  // seq 0x15 means that the bank was put back, and reads without that write mean that somebody
  // else had changed the write bank.
  if (c.r.io.empty()) return "no bank saved: nothing done";
  if (Wrote(c.io, true, 0x15)) {
    // The number comes from the state before the call, which still holds the bank that was saved.
    return Format("bank %u put back for reading and writing", c.before.SavedBank);
  }
  return Format(
      "the write bank is %u, no longer the save-area bank %u: left alone, saved bank "
      "dropped",
      c.r.before.seq[0x15], c.before.SaveAreaBank);
}

std::string SelectLatchBankEffect(const Context& c) {
  if (c.r.io.empty()) return NotEnabled();
  // Taken from the state after the call, where both the selected bank and the one put aside are
  // recorded.
  return Format("bank %u selected; bank %u kept for RestoreLatchBank", c.after.SaveAreaBank,
                c.after.SavedLatchBank);
}

std::string RestoreLatchBankEffect(const Context& c) {
  if (c.r.io.empty()) return NotEnabled();
  return Format("bank %u selected again for reading and writing", c.after.SavedLatchBank);
}

// What the centering sequence did to the sync positions.
std::string CenteringEffect(const Context& c) {
  // Compares the assembled positions and not single registers, so a write that puts the same value
  // back counts as no change. With a horizontal move alone the text reads "centering: horizontal
  // sync 0x054 -> 0x058".
  uint16_t h0 = HorizontalSync(c.r.before), h1 = HorizontalSync(c.r.after);
  uint16_t v0 = VerticalSync(c.r.before), v1 = VerticalSync(c.r.after);
  std::string text;
  if (h0 != h1) text += Format("horizontal sync 0x%03X -> 0x%03X", h0, h1);
  if (v0 != v1)
    text += Format("%svertical sync 0x%03X -> 0x%03X", text.empty() ? "" : ", ", v0, v1);
  if (text.empty()) {
    text = Format("sync positions stay (horizontal 0x%03X, vertical 0x%03X)", h1, v1);
  }
  return "centering: " + text;
}

std::string VmName(VmHandle vm, const DeviceState& s) {
  // The second test keeps handle 0 from being called the system VM while none is recorded.
  if (vm == s.SystemVm && s.SystemVm) return Format("the system VM 0x%X", vm);
  return Format("VM 0x%X", vm);
}

bool SavedBlock(const Context& c) {
  // A save is recognised by its final port access, a read of the miscellaneous output. If the
  // order of reads in the save routine changes, this test has to change with it.
  return !c.r.io.empty() && c.r.io.back().port == kMiscOutputReadPort;
}

std::string SaveEffect(const Context& c, VmHandle vm) {
  if (SavedBlock(c)) return "registers of " + VmName(vm, c.after) + " saved into its block";
  // The exception for the second special VM is considered for AfterVgaMode alone; SaveVmRegisters
  // goes straight on to the banking check.
  if (vm == c.before.SpecialVm2 && c.r.entry == "AfterVgaMode") {
    return "not saved: " + VmName(vm, c.after) + " is the second special VM";
  }
  if (!c.before.BankingEnabled) return "not saved: banking not enabled yet";
  return "nothing saved";
}

std::string RestoreEffect(const Context& c) {
  // The three handles arrive in ebx, ecx and esi; the first is the VM whose block is to be written
  // back.
  VmHandle vm = c.r.regs_in.ebx, second = c.r.regs_in.ecx, third = c.r.regs_in.esi;
  std::string text = CenteringEffect(c) + "; ";
  // A write to seq 0x10 is the evidence that the block was written back. The centering text goes
  // in front either way, since the sync positions can change even when the block is not restored.
  if (Wrote(c.io, true, 0x10)) return text + "block of " + VmName(vm, c.after) + " written back";
  if (!c.before.DisplayDriverActive) return text + "not restored: display driver not active";
  if (!c.before.BankingEnabled) return text + "not restored: banking not enabled yet";
  // Repeats the driver's shortcut for a return to the system VM: it applies when neither special
  // VM is involved in the given roles and both low transition flags are clear.
  if (second != c.before.SpecialVm2 && third != c.before.SpecialVm1 && third == c.before.SystemVm &&
      (c.before.ModeTransitionFlags & 3) == 0) {
    return text + "not needed: back to the system VM with no mode change under way";
  }
  return text + "nothing written";
}

std::string TrapEffect(const Context& c) {
  const Event& ev = *c.r.event;
  VmHandle vm = c.r.regs_in.ebx;
  // A recorded default trap shows that the access went on to the host; without one, it went to a
  // handler installed earlier.
  std::string handler = c.r.default_traps.empty() ? "the previous handler" : "the host's handler";
  if (c.r.entry == "host default") {
    return "port 0x3C2 not taken over: the host's own handler took the access";
  }
  if (ev.output) {
    return VmName(vm, c.after) + " wrote " + Byte(ev.al) +
           " to port 0x3C2: kept in its block, passed on to " + handler;
  }
  return VmName(vm, c.after) + " read port 0x3C2: passed on to " + handler;
}

std::string SlotDefaultEffect(const Context& c) {
  uint32_t slot = c.r.event->number;
  uint32_t entries = c.machine.host().config().dispatch_entries;
  // Slots count from 0, so slot 49 already lies beyond a table of 49 entries. This is tested
  // before the driver's state, because such a slot has no entry whether or not the driver is
  // loaded.
  if (slot >= entries) {
    return Format(
        "slot %u lies beyond the %u-entry dispatch table: the host's default entry did "
        "nothing",
        slot, entries);
  }
  if (!c.before.Initialised)
    return "the driver is not loaded: the host's default entry did nothing";
  return Format("slot %u is not one of the driver's: the host's default entry did nothing", slot);
}

std::string ModeFlags(uint8_t flags) {
  // Only the two low bits are looked at: bit 0 for the desktop, bit 1 for a VGA mode.
  switch (flags & 3) {
    case 0:
      return "no mode change under way";
    case 1:
      return "change to the desktop under way";
    case 2:
      return "change to a VGA mode under way";
    default:
      return "changes to both under way";
  }
}

// Why the refresh tables gave the rate they gave: the table row is looked up again on a copy
// of the state, at the ceiling given and at the lowest and highest ceilings.
struct TableChoice {
  bool program;
  std::optional<uint32_t> rate;  // none: the row keeps the rate of the last mode set
};

TableChoice TableRowFor(const DeviceState& s, uint32_t limit) {
  constexpr uint32_t kNoRate = 0xFFFFFFFF;
  DeviceState copy = s;
  // The marker shows whether the lookup set a rate: if it is still there afterwards, the row has
  // none of its own. Working on a copy keeps the event's recorded state as it was.
  copy.CurrentMode.RefreshRate = kNoRate;
  bool program = SelectRefreshRate(copy, limit) == RefreshOutcome::kProgram;
  uint32_t rate = copy.CurrentMode.RefreshRate;
  return {program, rate == kNoRate ? std::nullopt : std::optional<uint32_t>(rate)};
}

std::string RateStays(uint32_t rate) {
  return rate ? Format("rate stays %u Hz", rate) : std::string("no rate set yet");
}

std::string TableReason(const DeviceState& s, uint16_t ceiling) {
  // The lookup takes a limit one above the ceiling. Adding 1u gives an unsigned result, so a
  // ceiling of 65535 becomes 0x10000 and does not wrap to 0.
  TableChoice here = TableRowFor(s, ceiling + 1u);
  uint32_t rate = s.CurrentMode.RefreshRate;
  if (!here.program) {
    return "the refresh table leaves this mode alone: registers not written, " + RateStays(rate);
  }
  if (!here.rate) {
    return "no rate in the refresh table for this mode at this ceiling: refresh bits written "
           "back as read, " +
           RateStays(rate);
  }
  // Limits 1 and 0x10000 stand for the ceilings 0 and 65535, the two ends of the range.
  TableChoice lowest = TableRowFor(s, 1);
  TableChoice highest = TableRowFor(s, 0x10000);
  // Suppose that the lookup gives 60 Hz at the lowest ceiling and 85 Hz at the highest. A result
  // of 60 is then called the slowest rate and 75 the fastest within the ceiling; if both ends gave
  // 60, it would be the only rate. This test must come before the next one, which would also
  // accept that last case.
  if (lowest.rate == here.rate && highest.rate == here.rate) {
    return Format("%u Hz, the only rate the refresh table has for this mode", *here.rate);
  }
  if (lowest.rate == here.rate) {
    return Format(
        "%u Hz, the slowest rate the refresh table has for this mode, taken whatever "
        "the ceiling",
        *here.rate);
  }
  return Format("%u Hz, the fastest rate of the refresh table within the ceiling", *here.rate);
}

std::string RefreshEffect(const Context& c) {
  const ModeDescription& m = c.after.CurrentMode;
  const sim::HostCall* info = LastCall(c.r.host, sim::HostOp::kGetDisplayInfo);
  // Without a request for the display description, the routine did not get as far as choosing a
  // timing.
  if (!info) return "no effect";
  uint16_t ceiling = c.machine.host().config().display.ceiling;
  if (m.YResolution == 0) return Format("%ux0 has no lines: nothing to prepare", m.XResolution);
  std::string text = Format("%ux%u at %u bpp, monitor ceiling %u Hz: ", m.XResolution,
                            m.YResolution, m.BitsPerPixel, ceiling);
  // With an override in force the table was not what decided, so its reasoning is left out and the
  // registry value that caused the override is quoted.
  if (!c.after.AutomaticRefresh) {
    text += "registry override in force (AutoSelect = " +
            RegistryText(c.machine.host().registry(), "HKEY_LOCAL_MACHINE\\" + ProductKey(c.after),
                         "AutoSelect") +
            "), refresh registers from the registry";
    // A rate of 0 means that none is known, so nothing is said about it.
    text += m.RefreshRate ? Format(", which give %u Hz", m.RefreshRate) : "";
  } else {
    text += TableReason(c.after, ceiling);
  }
  // The centering value looked up for this mode.
  const char* name = c.after.CenteringValueName;
  if (name[0]) {
    // The name in the state may stem from an earlier event. It is mentioned just when this event
    // asked the registry for it.
    const sim::HostCall* query = QueryOf(c.r.host, name);
    if (query && query->result == 0) {
      const CenteringCorrection& o = c.after.CenteringOffsets;
      text += Format("; centering value \"%s\" = base %d,%d shift %d,%d", name, o.HorizontalBase,
                     o.VerticalBase, o.HorizontalShift, o.VerticalShift);
    } else if (query) {
      text += Format("; no centering value \"%s\": offsets kept", name);
    }
  }
  return text;
}

// Chooses by the exact routine name in the record, so renaming an entry there means changing it
// here too. An unknown name gives an empty text, and OnEvent then prints the name without a colon.
std::string EntryEffect(const Context& c) {
  const std::string& e = c.r.entry;
  const Registers& out = c.r.regs_out;
  if (e == "DeviceInit") return DeviceInitEffect(c);
  if (e == "ControlProcedure") return ControlEffect(c);
  if (e == "MiscOutputTrap") return TrapEffect(c);
  if (e == "host default") {
    // Both traps and slots can end in the host's default, so the kind of event decides between the
    // two explanations.
    return c.r.event->kind == EventKind::kTrap ? TrapEffect(c) : SlotDefaultEffect(c);
  }
  if (e == "GetSaveAreaBank") return SaveAreaBankEffect(c);
  if (e == "SelectSaveAreaBank") return SelectSaveAreaBankEffect(c);
  if (e == "RestoreBank") return RestoreBankEffect(c);
  if (e == "SelectLatchBank") return SelectLatchBankEffect(c);
  if (e == "RestoreLatchBank") return RestoreLatchBankEffect(c);
  if (e == "GetCurrentBank") return Format("answered bank %u (the write bank, seq 0x15)", out.edx);
  if (e == "GetVideoMemorySize") return "answered " + Size(out.ecx) + Format(" (0x%X)", out.ecx);
  if (e == "GetBankGeometry") return "answered banks of " + Size(out.edx);
  if (e == "GetChipId") return Format("answered chip 0x%02X", out.eax);
  if (e == "PrepareModeTiming") return RefreshEffect(c);
  if (e == "OnDisplayDriverRegistered") {
    return "display driver registered: misc output " + Byte(c.after.RegisteredMiscOutput) +
           " recorded; " + CenteringEffect(c);
  }
  if (e == "BeforeVgaMode") return "going to a VGA mode: extended features switched off";
  if (e == "AfterVgaMode") return "VGA mode in place; " + SaveEffect(c, c.r.regs_in.ebx);
  if (e == "BeforeHiResMode") return "going back to the desktop mode";
  if (e == "AfterHiResMode") return "desktop mode back; " + CenteringEffect(c);
  if (e == "SaveVmRegisters") return SaveEffect(c, c.r.regs_in.ebx);
  if (e == "RestoreVmRegisters") return RestoreEffect(c);
  if (e == "OnDisplayDriverDisabling") {
    return "display driver disabled: VM registers are not restored until the next save-area "
           "bank";
  }
  if (e == "NoOpEntry") return "nothing to do";
  if (e == "DeclineEntry" || e == "CrtcReadHook" || e == "CrtcWriteHook") {
    return "declined: nothing to do";
  }
  return "";
}

// ---- What the event was --------------------------------------------------------------------

std::string DisplayText(const sim::DisplayDescription& d) {
  return Format("%ux%u, %u bpp, ceiling %u Hz", d.x, d.y, d.bpp, d.ceiling);
}

// Lists the value names without their data, as in "key: A, B; other key (key only)".
std::string RegistryEventText(const std::vector<RegistryKeySetup>& keys) {
  std::string text;
  for (const RegistryKeySetup& key : keys) {
    if (!text.empty()) text += "; ";
    text += key.path;
    if (key.values.empty()) text += " (key only)";
    for (size_t i = 0; i < key.values.size(); ++i) {
      text += (i ? ", " : ": ") + key.values[i].name;
    }
  }
  return text.empty() ? "nothing" : text;
}

std::string EventLabel(const EventRecord& r, const Machine& machine) {
  const Event& ev = *r.event;
  switch (ev.kind) {
    case EventKind::kControl:
      return Format("control %u", ev.number);
    case EventKind::kSlot:
      return Format("slot %u", ev.number);
    case EventKind::kTrap:
      return ev.output ? Format("trap out 0x%02X", ev.al) : std::string("trap in");
    case EventKind::kPoke:
      // Sequencer and CRTC pokes need the index to say which register was hit; the other targets
      // are named in full by the target itself.
      if (ev.target == PokeTarget::kSeq || ev.target == PokeTarget::kCrtc) {
        return Format("poke %s 0x%02X", PokeTargetName(ev.target), ev.index);
      }
      return Format("poke %s", PokeTargetName(ev.target));
    case EventKind::kDisplayInfo:
      return "displayinfo";
    default:
      (void)machine;
      return "registry";
  }
}

// Words the events that do not call the driver. OnEvent comes here when is_call is false, and
// whatever is neither a poke nor a display change is treated as a registry event.
std::string NonCallEffect(const EventRecord& r, const Machine& machine) {
  const Event& ev = *r.event;
  switch (ev.kind) {
    case EventKind::kPoke:
      return "written from outside the driver: " + Byte(ev.value);
    case EventKind::kDisplayInfo:
      return "the host now describes the mode as " + DisplayText(machine.host().config().display);
    default:
      return "registry set: " + RegistryEventText(ev.registry);
  }
}

// ---- Changes -------------------------------------------------------------------------------

std::string Change(const std::string& label, uint8_t from, uint8_t to, const std::string& note_from,
                   const std::string& note_to) {
  std::string text = Format("%-36s %s -> %s", label.c_str(), Byte(from).c_str(), Byte(to).c_str());
  // The note for the new value decides whether a note is printed: with both notes it reads "(bank
  // 0 -> bank 3)", with the new one alone "(bank 3)".
  if (!note_to.empty()) {
    text +=
        note_from.empty() ? "   (" + note_to + ")" : "   (" + note_from + " -> " + note_to + ")";
  }
  return text;
}

std::vector<std::string> RegisterChanges(const sim::ControllerRegisters& a,
                                         const sim::ControllerRegisters& b) {
  std::vector<std::string> lines;
  for (int group = 0; group < 2; ++group) {
    bool seq = group == 0;
    const auto& from = seq ? a.seq : a.crtc;
    const auto& to = seq ? b.seq : b.crtc;
    // An int counter, because a uint8_t would wrap at 255 and the loop would not end.
    for (int i = 0; i < 256; ++i) {
      if (from[i] == to[i]) continue;
      uint8_t index = static_cast<uint8_t>(i);
      lines.push_back(Change(RegisterLabel(seq, index), from[i], to[i],
                             ValueNote(seq, index, from[i]), ValueNote(seq, index, to[i])));
    }
  }
  if (a.misc != b.misc) lines.push_back(Change("misc output", a.misc, b.misc, "", ""));
  if (a.seq_index != b.seq_index) {
    lines.push_back(Change("sequencer index (port 0x3C4)", a.seq_index, b.seq_index, "", ""));
  }
  if (a.crtc_index != b.crtc_index) {
    lines.push_back(Change("CRTC index (port 0x3D4)", a.crtc_index, b.crtc_index, "", ""));
  }
  // The sync positions are spread over several registers, so the assembled values are added after
  // the raw changes. The leading = marks them as derived, and the difference is signed: 0x054 ->
  // 0x052 gives -2.
  uint16_t h0 = HorizontalSync(a), h1 = HorizontalSync(b);
  uint16_t v0 = VerticalSync(a), v1 = VerticalSync(b);
  if (h0 != h1) {
    lines.push_back(Format("%-36s 0x%03X -> 0x%03X   (%d character clocks)",
                           "= horizontal sync start", h0, h1, h1 - h0));
  }
  if (v0 != v1) {
    lines.push_back(
        Format("%-36s 0x%03X -> 0x%03X   (%d lines)", "= vertical sync start", v0, v1, v1 - v0));
  }
  return lines;
}

// Fields a person reads in decimal: resolutions, rates, bank numbers, centering amounts.
bool ShownInDecimal(std::string_view name) {
  constexpr std::string_view kDecimal[] = {
      "CurrentMode",    "DepthClass",   "SaveAreaBank",    "SavedBank",     "SavedLatchBank",
      "HorizontalBase", "VerticalBase", "HorizontalShift", "VerticalShift",
  };
  for (std::string_view d : kDecimal) {
    if (d == name) return true;
  }
  return false;
}

std::string FieldText(const StateField& f) {
  if (f.is_text) return "\"" + Printable(f.text) + "\"";
  bool decimal = ShownInDecimal(f.name);
  auto one = [decimal](int64_t v) {
    // Outside the decimal fields, values above 9 print in hex: 10 becomes 0xA while 9 stays 9.
    // Negative values take the decimal branch too, since the cast would turn -3 into sixteen hex
    // digits.
    return !decimal && v > 9 ? Format("0x%llX", static_cast<unsigned long long>(v))
                             : Format("%lld", static_cast<long long>(v));
  };
  if (f.count == 1) return one(f.values[0]);
  std::string text = "(";
  for (uint8_t i = 0; i < f.count; ++i) text += (i ? ", " : "") + one(f.values[i]);
  return text + ")";
}

std::vector<std::string> StateChanges(const DeviceState& a, const DeviceState& b) {
  std::vector<std::string> changes;
  std::vector<StateField> from = StateFields(a), to = StateFields(b);
  // The lists are paired by position, which relies on StateFields giving the same fields in the
  // same order for both states.
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i] == to[i]) continue;
    changes.push_back(std::string(to[i].name) + " " + FieldText(from[i]) + " -> " +
                      FieldText(to[i]));
  }
  return changes;
}

// The name of a byte of a VM's block.
std::string BlockByteName(size_t offset) {
  // The registers lie in the block in runs, so a name is the offset plus the distance for its run:
  // offset 12 is seq 0x17, 19 is seq 0x20, 33 is crtc 0x30 and 41 is crtc 0x40. The distance grows
  // by one at offset 44 because crtc 0x43 has no place in the block. Offsets between the runs
  // print as plain byte numbers.
  if (offset == 4) return "misc";
  static constexpr uint8_t kSeqAt[] = {0x10, 0x11, 0x12, 0x13, 0x14};  // offsets 5-9
  if (offset >= 5 && offset <= 9) return Format("seq 0x%02X", kSeqAt[offset - 5]);
  if (offset >= 12 && offset <= 14) return Format("seq 0x%02zX", offset + 0x0B);
  if (offset == 18) return "seq 0x1D";
  if (offset >= 19 && offset <= 32) return Format("seq 0x%02zX", offset + 0x0D);
  if (offset == 33 || offset == 34) return Format("crtc 0x%02zX", offset + 0x0F);
  if (offset >= 41 && offset <= 43) return Format("crtc 0x%02zX", offset + 0x17);
  if (offset >= 44 && offset <= 48) return Format("crtc 0x%02zX", offset + 0x18);
  return Format("byte %zu", offset);
}

std::vector<std::string> BlockChanges(const EventRecord& r, bool all) {
  std::vector<std::string> lines;
  for (const BlockChange& block : r.blocks) {
    std::vector<std::string> bytes;
    for (size_t i = 0; i < kBlockSize; ++i) {
      uint8_t from = block.before[i], to = block.after[i];
      if (from != to) bytes.push_back(BlockByteName(i) + " " + Byte(from) + " -> " + Byte(to));
    }
    // A recorded block whose bytes all came out the same gets no line.
    if (bytes.empty()) continue;
    std::string text = Format("block of VM 0x%X: ", block.vm);
    // Four changed bytes are still listed; from five on, the line gives the count unless `all`
    // asks for the full list.
    if (bytes.size() > kBlockBytesShown && !all) {
      text += Format("%zu bytes changed (--trace lists them)", bytes.size());
    } else {
      for (size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + bytes[i];
    }
    lines.push_back(text);
  }
  return lines;
}

// Joins items into lines that fit the page, each starting with `lead`.
std::vector<std::string> Wrap(const std::string& lead, const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  std::string line = lead;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    // The first condition lets an item that is too long for the page have a line to itself;
    // without it, a line with nothing but the lead would be pushed first.
    if (line.size() > lead.size() && kDetailIndent + line.size() + 1 + item.size() > kLineWidth) {
      lines.push_back(line);
      line = std::string(lead.size(), ' ');
    }
    // No space is added on a continuation line, which already ends in one. `lead` must not be
    // empty, because back() needs a character to look at.
    line += (line.size() > lead.size() || line.back() != ' ' ? " " : "") + item;
  }
  // With no items nothing is returned, so an event that leaves the state alone prints no bare
  // "state:".
  if (line.size() > lead.size()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string HumanReport::Paint(const char* code, const std::string& text) const {
  if (!options_.colour) return text;
  // The closing sequence resets all attributes, so painted pieces are put side by side and not
  // nested.
  return "\033[" + std::string(code) + "m" + text + "\033[0m";
}

// Shows the scenario's initial settings, so it belongs before the first OnEvent, whose changes are
// to be read against them.
void HumanReport::Begin(const std::string& title, const Scenario& scenario) {
  const sim::ControllerRegisters& c = scenario.controller;
  const sim::HostConfig& h = scenario.host;
  out_ << Paint(kBold, "qorsim: " + title) << Format(" (%zu events)\n", scenario.events.size());
  out_ << "  controller  crtc 0x50 = " << Byte(c.crtc[0x50]) << " (chip "
       << Byte(c.crtc[0x50] & 0xF8) << "), seq 0x10 = " << Byte(c.seq[0x10]) << " ("
       << ValueNote(true, 0x10, c.seq[0x10]) << "), misc " << Byte(c.misc) << "\n";
  std::string vms;
  for (VmHandle vm : h.vms) vms += Format(" 0x%X", vm);
  out_ << Format("  host        system VM 0x%X, VMs%s, mode %s\n", h.system_vm,
                 vms.empty() ? " none" : vms.c_str(), DisplayText(h.display).c_str());
  out_ << Paint(kDim,
                "  (one line per event: what happened, the routine that answered and what it "
                "did;\n   below it what changed, before -> after" +
                    std::string(options_.trace ? ", then every port access and host call)"
                                               : "; --trace adds every port access and host call)"))
       << "\n\n";
}

void HumanReport::OnEvent(const EventRecord& r, const Machine& machine) {
  std::string number = Format("%3zu", r.number);
  // Padding comes before painting: the colour sequences have no width on the screen, but %-16s
  // would count them.
  std::string label = Format("%-16s", EventLabel(r, machine).c_str());
  std::string head;
  std::string effect;
  // Decoded against the registers before the event, which hold the indexes that the replay starts
  // from. The result serves both the effect text and the trace below.
  DecodedIo io = DecodeIo(r.io, r.before);
  if (r.is_call) {
    Context context{r, machine, io, r.state_before, r.state_after};
    effect = EntryEffect(context);
    // Carry is read as a refusal for DeviceInit alone; other entries may return with carry set
    // without being painted red.
    bool refused = r.entry == "DeviceInit" && r.regs_out.carry;
    const char* colour = refused ? kRed : r.entry == "host default" ? kDim : kCyan;
    head = Paint(colour, r.entry) + (effect.empty() ? "" : ": ") +
           (refused ? Paint(kRed, effect) : effect);
  } else {
    head = NonCallEffect(r, machine);
  }
  out_ << Paint(kDim, number) << "  " << Paint(kBold, label) << " " << head << "\n";

  std::string indent(kDetailIndent, ' ');
  if (r.instructions) {
    out_ << indent
         << Paint(kDim,
                  Format("%llu instructions", static_cast<unsigned long long>(*r.instructions)))
         << "\n";
  }
  for (const std::string& line : RegisterChanges(r.before, r.after)) {
    out_ << indent << Paint(kYellow, line) << "\n";
  }
  for (const std::string& line : BlockChanges(r, options_.trace)) {
    out_ << indent << line << "\n";
  }
  for (const std::string& line : Wrap("state:", StateChanges(r.state_before, r.state_after))) {
    out_ << indent << line << "\n";
  }
  // What follows is the trace: port accesses first, then host calls, each group in its own order,
  // so the listing does not show how the two interleave.
  if (!options_.trace) return;
  for (const std::string& line : io.lines) out_ << indent << Paint(kDim, "io   " + line) << "\n";
  for (const sim::HostCall& call : r.host) {
    out_ << indent << Paint(kDim, "host " + DescribeCall(call)) << "\n";
  }
  // Registers are printed for driver calls only, as the other events do not return any.
  if (r.is_call) {
    const Registers& g = r.regs_out;
    out_ << indent
         << Paint(kDim, Format("regs eax=0x%X ebx=0x%X ecx=0x%X edx=0x%X esi=0x%X edi=0x%X cf=%d",
                               g.eax, g.ebx, g.ecx, g.edx, g.esi, g.edi, g.carry ? 1 : 0))
         << "\n";
  }
}

void HumanReport::OnFinish(const Machine& machine) {
  const DeviceState& s = machine.state();
  const sim::ControllerRegisters& regs = machine.controller().regs();
  out_ << "\n" << Paint(kBold, "Summary") << "\n";
  auto row = [&](const char* name, const std::string& text) {
    out_ << Format("  %-12s ", name) << text << "\n";
  };
  if (!s.Initialised) {
    row("driver", Paint(kRed, "not loaded"));
    // The remaining rows describe a loaded driver, so the summary ends here.
    return;
  }
  row("driver", Paint(kGreen, "loaded") + ", " + ChipName(s.ChipId) + ", " +
                    Size(s.VideoMemorySize) + " of video memory");
  row("product key", "HKEY_LOCAL_MACHINE\\" + ProductKey(s));
  const ModeDescription& m = s.CurrentMode;
  // One dimension other than 0 is enough to count as a prepared mode.
  if (m.XResolution || m.YResolution) {
    std::string rate = m.RefreshRate ? Format("%u Hz", m.RefreshRate) : "no rate chosen yet";
    row("mode", Format("%ux%u at %u bpp, ", m.XResolution, m.YResolution, m.BitsPerPixel) + rate +
                    (s.AutomaticRefresh ? "" : " (registry override)"));
  } else {
    row("mode", "no desktop mode prepared");
  }
  // Read from the controller and not from the driver's state, so the row shows what the hardware
  // registers hold at the end, pokes included.
  row("refresh", Format("seq 0x1A = 0x%02X, 0x1B = 0x%02X, 0x1E = 0x%02X", regs.seq[0x1A],
                        regs.seq[0x1B], regs.seq[0x1E]));
  const CenteringCorrection& o = s.CenteringOffsets;
  row("centering", Format("base %d,%d, shift %d,%d; horizontal sync at 0x%03X, vertical at 0x%03X",
                          o.HorizontalBase, o.VerticalBase, o.HorizontalShift, o.VerticalShift,
                          HorizontalSync(regs), VerticalSync(regs)));
  // The save-area bank is what the driver recorded, while the write and read banks come from the
  // controller; the numbers can differ when another bank is selected at the end.
  std::string banking = s.BankingEnabled
                            ? Format("enabled, save-area bank %u, write bank %u, read bank %u",
                                     s.SaveAreaBank, regs.seq[0x15], regs.seq[0x16])
                            : "not enabled (no save-area bank asked for)";
  row("banking", banking);
  row("VMs", ModeFlags(s.ModeTransitionFlags) +
                 (s.DisplayDriverActive ? ", display driver active" : ", display driver inactive"));
}

}  // namespace qormini::qorsim
