/*
 * Turns a snapshot of the controller's registers into text grids and prints one pair at the start
 * of a run and one at the end. Begin keeps a copy of the start registers and OnFinish compares the
 * final ones with it, so Begin has to come first or the change marks are measured against default
 * registers. RegisterGrids does the work for both: it calls Grid for the sequencer and then for
 * the CRTC, and Grid builds each row from Cell.
 */
#include "tools/qorsim/showing/register_dump.h"

#include "driver/hw/registers.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

constexpr const char* kChangedColour = "\033[1;33m";
constexpr const char* kPlain = "\033[0m";

// One cell: two hex digits and the mark of a change.
std::string Cell(uint8_t value, bool changed, bool colour) {
  // The digits and the mark fill three columns whether or not the value changed, and the colour
  // codes take no width on a terminal, so the columns stay in line.
  std::string digits = Format("%02x", value);
  if (changed && colour) digits = kChangedColour + digits + kPlain;
  return digits + (changed ? "*" : " ");
}

// A port that stands beside a grid: its name, its number and what it holds.
struct Beside {
  const char* name;
  uint16_t port;
  uint8_t value;
  bool changed;
};

void Grid(std::string& text, const std::string& title, const std::array<uint8_t, 256>& regs,
          const std::array<uint8_t, 256>* before, const std::vector<Beside>& beside, bool colour) {
  text += title;
  text += "\n    ";
  for (unsigned column = 0; column < 16; ++column) text += Format(" %2x", column);
  text += "\n";
  for (unsigned row = 0; row < 16; ++row) {
    text += Format("%02x: ", row * 16);
    for (unsigned column = 0; column < 16; ++column) {
      unsigned index = row * 16 + column;
      text += Cell(regs[index], before && (*before)[index] != regs[index], colour);
    }
    // Entry n of `beside` goes at the end of row n, so a list longer than the 16 rows would lose
    // its tail.
    if (row < beside.size()) {
      const Beside& port = beside[row];
      text +=
          Format("   %s 0x%03X = ", port.name, port.port) + Cell(port.value, port.changed, colour);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += "\n";
  }
}

}  // namespace

std::string RegisterGrids(const sim::ControllerRegisters& regs, const char* when,
                          const sim::ControllerRegisters* before, bool colour) {
  // Without an earlier snapshot nothing counts as changed, which is how the start grids come out
  // unmarked.
  auto changed = [&](uint8_t sim::ControllerRegisters::*field) {
    return before && before->*field != regs.*field;
  };
  std::string text;
  Grid(text, Format("sequencer (0x%03X/0x%03X), ", kSeqIndexPort, kSeqDataPort) + when, regs.seq,
       before ? &before->seq : nullptr,
       {{"index", kSeqIndexPort, regs.seq_index, changed(&sim::ControllerRegisters::seq_index)},
        {"misc output", kMiscOutputReadPort, regs.misc, changed(&sim::ControllerRegisters::misc)}},
       colour);
  text += "\n";
  Grid(text, Format("CRTC (0x%03X/0x%03X), ", kCrtcIndexPort, kCrtcDataPort) + when, regs.crtc,
       before ? &before->crtc : nullptr,
       {{"index", kCrtcIndexPort, regs.crtc_index, changed(&sim::ControllerRegisters::crtc_index)}},
       colour);
  return text;
}

void RegisterDump::Begin(const sim::ControllerRegisters& start) {
  start_ = start;
  out_ << "\n" << RegisterGrids(start, "start", nullptr, colour_) << "\n";
}

void RegisterDump::OnFinish(const Machine& machine) {
  out_ << "\n" << RegisterGrids(machine.controller().regs(), "end", &start_, colour_) << "\n";
}

}  // namespace qormini::qorsim
