/*
 * Writes the readable report of a run: a header, a block of lines per event and a closing summary.
 * Begin prints the scenario's starting point, then OnEvent takes one record at a time, prints a
 * head line saying what happened and sets out below it the differences that ChangesOf finds
 * between the record's before and after. OnFinish reads the machine as it stands at the end. Two
 * things carry over between events: the scratch machine used for measurements, and a flag saying
 * that a save-area bank was recorded, which OnEvent sets and the summary reads.
 */
#include "tools/qorsim/showing/report.h"

#include <string_view>
#include <vector>

#include "driver/hw/registers.h"
#include "driver/vmstate/vm_registers.h"
#include "sim/emulated_module.h"
#include "tools/qorsim/running/changes.h"
#include "tools/qorsim/running/entry_effects.h"
#include "tools/qorsim/running/state_fields.h"
#include "tools/qorsim/showing/access_decoding.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

constexpr const char* kBold = "1";
constexpr const char* kDim = "2";
constexpr const char* kRed = "31";
constexpr const char* kGreen = "32";
constexpr const char* kYellow = "33";
constexpr const char* kMagenta = "35";
constexpr const char* kCyan = "36";

// Applied to the wrapped state items, less the indent of a detail line; the other lines may run
// longer.
constexpr size_t kLineWidth = 100;
constexpr size_t kBlockBytesShown = 4;  // more changed bytes than this are counted, not listed

// ---- What the event was ---------------------------------------------------------------------

std::string DisplayText(const sim::DisplayDescription& d) {
  return Format("%ux%u, %u bpp, ceiling %u Hz", d.x, d.y, d.bpp, d.ceiling);
}

std::string RegistryEventText(const std::vector<sim::RegistryKeyValues>& keys) {
  std::string text;
  for (const sim::RegistryKeyValues& key : keys) {
    // Keys are parted by semicolons and value names by commas. A value without a name adds
    // nothing, but its key is still listed.
    text += (text.empty() ? "" : "; ") + Printable(key.path) + " (key)";
    for (const sim::RegistryKeyValues::Value& value : key.values) {
      if (!value.name.empty()) text += ", " + Printable(value.name);
    }
  }
  return text.empty() ? "nothing" : text;
}

// The event's kind key and what tells it apart: "slot 9", "poke crtc 0x11", "registry".
std::string EventLabel(const Event& ev) {
  std::string label = sim::EventKindName(ev);
  // The visitor needs a handler for each kind of event, even an empty one, so a new kind fails to
  // compile here until its label is decided.
  std::visit(sim::Overloaded{
                 [&](const sim::ControlEvent& e) { AppendFormat(label, " %u", e.message); },
                 [&](const sim::SlotEvent& e) { AppendFormat(label, " %u", e.slot); },
                 [&](const sim::TrapEvent& e) {
                   // An output trap shows the byte being written; for an input there is no value
                   // to show yet.
                   if (e.output) {
                     AppendFormat(label, " out 0x%02X", e.al);
                   } else {
                     label += " in";
                   }
                 },
                 [&](const sim::PokeEvent& e) {
                   AppendFormat(label, " %s", sim::PokeTargetName(e.target));
                   if (sim::TakesIndex(e.target)) AppendFormat(label, " 0x%02X", e.index);
                 },
                 [](const sim::DisplayInfoEvent&) {},
                 [](const sim::RegistryEvent&) {},
             },
             ev);
  return label;
}

// Meant for events that are not calls into the driver. Whatever is neither a poke nor a registry
// event is taken for a display change, so a new kind of this sort needs its own branch before the
// last line.
std::string NonCallEffect(const Event& ev, const Machine& machine) {
  if (const auto* poke = std::get_if<sim::PokeEvent>(&ev)) {
    return "written from outside the driver: " + Byte(poke->value);
  }
  if (const auto* registry = std::get_if<sim::RegistryEvent>(&ev)) {
    return "registry set: " + RegistryEventText(registry->keys);
  }
  return "the host now describes the mode as " + DisplayText(machine.host().config().display);
}

// ---- Changes -------------------------------------------------------------------------------

std::string ChangeLine(const std::string& label, ByteChange c, const std::string& note_from,
                       const std::string& note_to) {
  std::string text =
      Format("%-36s %s -> %s", label.c_str(), Byte(c.from).c_str(), Byte(c.to).c_str());
  // The note of the new value decides: without it the old one is dropped too. With both, a write
  // bank going from 2 to 3 ends in "(bank 2 -> bank 3)"; with the new one alone, just that note is
  // shown.
  if (note_to.empty()) return text;
  return text +
         (note_from.empty() ? "   (" + note_to + ")" : "   (" + note_from + " -> " + note_to + ")");
}

std::vector<std::string> RegisterLines(const EventChanges& changes, const EventRecord& r,
                                       ScratchMachine& scratch) {
  std::vector<std::string> lines;
  for (const RegisterChange& c : changes.registers) {
    lines.push_back(ChangeLine(RegisterLabel(c.seq, c.index), c.value,
                               ValueNote(c.seq, c.index, c.value.from),
                               ValueNote(c.seq, c.index, c.value.to)));
  }
  if (changes.misc) lines.push_back(ChangeLine("misc output", *changes.misc, "", ""));
  if (changes.seq_index) {
    lines.push_back(ChangeLine("sequencer index (port 0x3C4)", *changes.seq_index, "", ""));
  }
  if (changes.crtc_index) {
    lines.push_back(ChangeLine("CRTC index (port 0x3D4)", *changes.crtc_index, "", ""));
  }
  // A sync position is spread over several registers, so it is measured from the whole snapshots
  // and not worked out from the changed bytes. The "=" in front of these lines sets a derived
  // value apart from a register.
  SyncPositions a = MeasureSyncPositions(scratch, r.before);
  SyncPositions b = MeasureSyncPositions(scratch, r.after);
  if (a.horizontal != b.horizontal) {
    // The 16-bit positions are promoted to int before the subtraction, so a move backwards stays
    // negative: 0x055 to 0x051 gives -4.
    lines.push_back(Format("%-36s 0x%03X -> 0x%03X   (%s)", "= horizontal sync start", a.horizontal,
                           b.horizontal,
                           Count(b.horizontal - a.horizontal, "character clock").c_str()));
  }
  if (a.vertical != b.vertical) {
    lines.push_back(Format("%-36s 0x%03X -> 0x%03X   (%s)", "= vertical sync start", a.vertical,
                           b.vertical, Count(b.vertical - a.vertical, "line").c_str()));
  }
  return lines;
}

std::string FieldText(const StateField& f) {
  if (f.shown == Shown::kText) return "\"" + Printable(f.text()) + "\"";
  bool decimal = f.shown == Shown::kDecimal;
  // Values up to 9 read the same in both bases and go without a prefix, while 10 becomes 0xA.
  // Negative values fail the test as well and are printed in decimal.
  auto one = [decimal](int64_t v) {
    return !decimal && v > 9 ? Format("0x%llX", static_cast<unsigned long long>(v))
                             : Format("%lld", static_cast<long long>(v));
  };
  if (f.count == 1) return one(f.values[0]);
  std::string text = "(";
  // A field of several values is shown as one group, so a change in one of them prints the others
  // too.
  for (uint8_t i = 0; i < f.count; ++i) text += (i ? ", " : "") + one(f.values[i]);
  return text + ")";
}

std::vector<std::string> StateItems(const EventChanges& changes) {
  std::vector<std::string> items;
  for (const FieldChange& c : changes.state) {
    items.push_back(std::string(c.to.name) + " " + FieldText(c.from) + " -> " + FieldText(c.to));
  }
  return items;
}

std::vector<std::string> BlockLines(const EventChanges& changes, bool all) {
  std::vector<std::string> lines;
  for (const BlockChange& block : changes.blocks) {
    std::string text = Format("block of VM 0x%X: ", block.vm);
    // Four changed bytes are still listed and five are counted, unless the caller asks for all of
    // them, as OnEvent does when tracing.
    if (block.bytes.size() > kBlockBytesShown && !all) {
      text += Format("%zu bytes changed (--trace lists them)", block.bytes.size());
    } else {
      for (size_t i = 0; i < block.bytes.size(); ++i) {
        const BlockByteChange& b = block.bytes[i];
        text += (i ? ", " : "") + BlockByteName(b.offset) + " " + Byte(b.value.from) + " -> " +
                Byte(b.value.to);
      }
    }
    lines.push_back(text);
  }
  return lines;
}

std::string ModeFlags(uint8_t flags) {
  // The two flags are independent bits, so both can be set at once; that case has to be tested
  // before the single ones.
  bool to_hi_res = flags & kChangingToHiRes, to_vga = flags & kChangingToVga;
  if (to_hi_res && to_vga) return "changes to both under way";
  if (to_hi_res) return "change to the desktop under way";
  if (to_vga) return "change to a VGA mode under way";
  return "no mode change under way";
}

}  // namespace

std::string NoteDetail(const Note& note) {
  return "note: " + note.text;
}

// Adds escape codes that printf-style padding would count as characters, so text that needs a
// fixed width is padded before it comes here.
std::string HumanReport::Paint(const char* code, const std::string& text) const {
  if (!options_.colour) return text;
  return "\033[" + std::string(code) + "m" + text + "\033[0m";
}

// A null code means plain text even when colour is on. The codes are streamed directly, which
// spares building a painted copy of the line.
void HumanReport::Detail(const char* code, std::string_view text) {
  out_ << std::string(kDetailIndent, ' ');
  if (options_.colour && code) {
    out_ << "\033[" << code << "m" << text << "\033[0m\n";
  } else {
    out_ << text << "\n";
  }
}

std::string DescribeModule(sim::DriverModule& module) {
  // Placement details exist for an emulated module; for another kind the cast gives null and the
  // empty text tells the caller that there is nothing to describe.
  auto* emulated = dynamic_cast<sim::EmulatedModule*>(&module);
  if (!emulated) return "";
  const sim::LeModule& m = emulated->module();
  return m.name + ", \"" + m.description + "\", from " + m.file + ": " + sim::DescribePlacement(m);
}

void HumanReport::Begin(const std::string& title, const Scenario& scenario) {
  const sim::ControllerRegisters& c = scenario.controller;
  const sim::HostConfig& h = scenario.host;
  // The chip and memory registers are read from the scenario, so the header shows what the driver
  // will find and not what it made of it.
  uint8_t chip = c.crtc[IndexOf(kCrtc50)];
  uint8_t memory = c.seq[IndexOf(kSeq10)];
  out_ << Paint(kBold, "qorsim: " + title) << " (" << Count(scenario.events.size(), "event")
       << ")\n";
  out_ << "  controller  crtc 0x50 = " << Byte(chip) << " (" << ValueNote(false, 0x50, chip)
       << "), seq 0x10 = " << Byte(memory) << " (" << ValueNote(true, 0x10, memory) << "), misc "
       << Byte(c.misc) << "\n";
  std::vector<std::string> vms;
  // The list is cut to the first few so that a scenario with many VMs keeps its header on one
  // line.
  for (VmHandle vm : h.vms) vms.push_back(Format("0x%X", vm));
  out_ << Format("  host        system VM 0x%X, VMs %s, mode %s\n", h.system_vm,
                 vms.empty() ? "none" : FirstFew(vms, 8).c_str(), DisplayText(h.display).c_str());
  if (!options_.module.empty()) out_ << "  module      " << options_.module << "\n";
  out_ << Paint(kDim,
                "  (one line per event: what happened, the routine that answered and what it "
                "did;\n   below it what changed, before -> after, and notes on what the driver "
                "could not use" +
                    std::string(options_.trace ? "; then every port access and host call)"
                                               : "; --trace adds every port access and host call)"))
       << "\n\n";
}

void HumanReport::OnEvent(const EventRecord& r, const Machine& machine) {
  // The number and the label are padded here, ahead of Paint, so the columns line up with and
  // without colour.
  std::string number = Format("%3zu", r.number);
  std::string label = Format("%-16s", EventLabel(*r.event).c_str());
  std::string head;
  if (r.is_call) {
    std::string effect = EntryEffect(r, machine, scratch_);
    // Carry counts as a refusal just for a call that runs the initialisation; elsewhere it does
    // not turn the line red.
    bool refused = r.runs_init && r.regs_out.carry;
    // A refusal wins over the other colours. After it, a routine with a known id is cyan and an
    // unknown one is dimmed.
    const char* colour = refused ? kRed : r.entry_id ? kCyan : kDim;
    head = Paint(colour, r.entry) + (effect.empty() ? "" : ": ") +
           (refused ? Paint(kRed, effect) : effect);
    // Judged from the state before the call, the ECX passed in and the low byte of the EAX
    // returned. The flag is never cleared, so one recorded bank counts for the rest of the run.
    if (r.entry_id == EntryId::kGetSaveAreaBank &&
        RecordsSaveAreaBank(scratch_, r.state_before, r.regs_in.ecx,
                            static_cast<uint8_t>(r.regs_out.eax))) {
      save_area_bank_recorded_ = true;
    }
  } else {
    head = NonCallEffect(*r.event, machine);
  }
  out_ << Paint(kDim, number) << "  " << Paint(kBold, label) << " " << head << "\n";

  // Tests whether a count is present, not whether it is above zero, so a count of 0 is printed
  // too.
  if (r.instructions) {
    Detail(kDim, Format("%llu instructions", static_cast<unsigned long long>(*r.instructions)));
  }
  // Worked out once and shared by the register, block and state lines below, which come in that
  // order.
  EventChanges changes = ChangesOf(r);
  for (const std::string& line : RegisterLines(changes, r, scratch_)) Detail(kYellow, line);
  for (const std::string& line : BlockLines(changes, options_.trace)) Detail(nullptr, line);
  for (const std::string& line : Wrap("state:", StateItems(changes), kLineWidth - kDetailIndent)) {
    Detail(nullptr, line);
  }
  // Switched off by a caller that takes the notes from the records itself, as the HTML page does;
  // they would otherwise appear twice there.
  if (options_.event_notes) {
    for (const Note& note : r.notes) Detail(kMagenta, NoteDetail(note));
  }
  if (options_.trace) Trace(r);
}

void HumanReport::Trace(const EventRecord& r) {
  // All accesses are decoded together before the loop, because a step refers to its text by
  // position in the whole list.
  DecodedAccesses io = DecodeAccesses(r.io);
  std::string line;
  // Port accesses and host calls are stored in two separate lists. The order list weaves them back
  // into the sequence in which they happened, its index pointing into the list that the kind
  // selects.
  for (const Step& step : r.order) {
    if (step.kind == Step::Kind::kPortAccess) {
      line.assign("io   ").append(io[step.index]);
    } else {
      line.assign("host ");
      AppendCall(line, r.host[step.index]);
    }
    Detail(kDim, line);
  }
  // An event that did not call the driver has no returned registers to show.
  if (!r.is_call) return;
  const Registers& g = r.regs_out;
  Detail(kDim, Format("regs eax=0x%X ebx=0x%X ecx=0x%X edx=0x%X esi=0x%X edi=0x%X cf=%d", g.eax,
                      g.ebx, g.ecx, g.edx, g.esi, g.edi, g.carry ? 1 : 0));
}

void HumanReport::OnClosingNotes(const std::vector<Note>& notes) {
  // Returns before the heading, so a run without closing notes does not end in an empty section.
  if (notes.empty()) return;
  out_ << "\n" << Paint(kBold, "Notes") << "\n";
  for (const Note& note : notes) out_ << "  " << Paint(kMagenta, note.text) << "\n";
}

void HumanReport::OnFinish(const Machine& machine) {
  const DeviceState& s = machine.state();
  const sim::ControllerRegisters& regs = machine.controller().regs();
  out_ << "\n" << Paint(kBold, "Summary") << "\n";
  auto row = [&](const char* name, const std::string& text) {
    out_ << Format("  %-12s ", name) << text << "\n";
  };
  // The rows below describe state that a loaded driver has filled in, so without one the summary
  // ends here.
  if (!s.Initialised) {
    row("driver", Paint(kRed, "not loaded"));
    return;
  }
  row("driver", Paint(kGreen, "loaded") + ", " + ChipName(s.ChipId) + ", " +
                    Size(s.VideoMemorySize) + " of video memory");
  row("product key", Printable(ProductKeyWholePath(s)));
  const ModeDescription& m = s.CurrentMode;
  // One dimension that is not zero is enough to count as a prepared mode; a refresh rate of 0 is
  // then reported as not chosen yet.
  if (m.XResolution || m.YResolution) {
    std::string rate = m.RefreshRate ? Hertz(m.RefreshRate) : "no rate chosen yet";
    row("mode", Format("%ux%u at %u bpp, ", m.XResolution, m.YResolution, m.BitsPerPixel) + rate +
                    (s.AutomaticRefresh ? "" : " (registry override)"));
  } else {
    row("mode", "no desktop mode prepared");
  }
  row("refresh",
      Format("seq 0x1A = 0x%02X, 0x1B = 0x%02X, 0x1E = 0x%02X", regs.seq[IndexOf(kSeq1A)],
             regs.seq[IndexOf(kSeq1B)], regs.seq[IndexOf(kSeq1E)]));
  const CenteringCorrection& o = s.CenteringOffsets;
  // Measured afresh from the final registers, while the base and the shift come from the driver's
  // state, so the row shows the correction beside the position actually programmed.
  SyncPositions sync = MeasureSyncPositions(scratch_, regs);
  row("centering", Format("base %d,%d, shift %d,%d; horizontal sync at 0x%03X, vertical at 0x%03X",
                          o.HorizontalBase, o.VerticalBase, o.HorizontalShift, o.VerticalShift,
                          sync.horizontal, sync.vertical));
  // The flag decides and not the bank number, since the number alone does not tell whether a bank
  // was ever recorded.
  std::string bank = save_area_bank_recorded_ ? Format("save-area bank %u", s.SaveAreaBank)
                                              : std::string("no save-area bank recorded");
  // The bank registers are reported just when banking is enabled; otherwise the row leaves out
  // their contents and the bank text above.
  std::string banking = s.BankingEnabled
                            ? "enabled, " + bank +
                                  Format(", write bank %u, read bank %u", regs.seq[IndexOf(kSeq15)],
                                         regs.seq[IndexOf(kSeq16)])
                            : "not enabled (no save-area bank asked for)";
  row("banking", banking);
  row("VMs", ModeFlags(s.ModeTransitionFlags) +
                 (s.DisplayDriverActive ? ", display driver active" : ", display driver inactive"));
}

}  // namespace qormini::qorsim
