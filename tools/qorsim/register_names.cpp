/*
 * Puts names to registers, to register values and to the bytes of a VM's saved block, taking the
 * block layout from the driver's own row tables. RegisterLabel tries the name lists first and
 * falls back on the block rows; BlockByteName goes the other way, from an offset to the register
 * stored there. MeasureSyncPositions stands apart: it has the driver's measuring routines work on
 * a given set of registers.
 */
#include "tools/qorsim/register_names.h"

#include <span>

#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "driver/timing/centering.h"
#include "driver/vmstate/vm_registers.h"
#include "sim/host.h"
#include "tools/qorsim/text.h"

namespace qormini::qorsim {
namespace {

struct RegisterName {
  uint8_t index;
  const char* name;
};

// Both overloads stand before InRows and RowName, because those templates apply + to row.reg and
// find the overloads by ordinary lookup.
constexpr uint8_t operator+(SeqIndex index) {
  return static_cast<uint8_t>(index);
}
constexpr uint8_t operator+(CrtcIndex index) {
  return static_cast<uint8_t>(index);
}

constexpr RegisterName kSeqNames[] = {
    {+kSeq10, "memory size"},      {+kSeq13, "aperture low"},       {+kSeq14, "aperture high"},
    {+kSeq15, "write bank"},       {+kSeq16, "read bank"},          {+kSeq19, "aperture enable"},
    {+kSeq1A, "refresh select A"}, {+kSeq1B, "refresh select B"},   {+kSeq1C, "aperture low bits"},
    {+kSeq1E, "refresh select E"}, {+kSeq1F, "aperture high copy"}, {+kSeq20, "extended mode"},
};

constexpr RegisterName kCrtcNames[] = {
    {+kCrtc04, "horizontal sync start"},
    {+kCrtc05, "horizontal sync end"},
    {+kCrtc07, "overflow"},
    {+kCrtc10, "vertical sync start"},
    {+kCrtc11, "vertical sync end"},
    {+kCrtc40, "extended, vsync bit 10"},
    {+kCrtc41, "extended, hsync bit 8"},
    {+kCrtc50, "chip id"},
    {+kCrtc5A, "extended features"},
    {+kCrtc5B, "extended features"},
};

// Taking the array by reference lets the compiler deduce the row count, and one body serves both
// index types.
template <typename Index, size_t kRows>
bool InRows(const BlockRow<Index> (&rows)[kRows], uint8_t index) {
  for (const BlockRow<Index>& row : rows) {
    if (+row.reg == index) return true;
  }
  return false;
}

// Whether a VM's block keeps the register.
bool KeptInBlock(bool seq, uint8_t index) {
  return seq ? InRows(kVmSequencerRows, index) : InRows(kVmCrtcRows, index);
}

template <typename Index, size_t kRows>
std::string RowName(const BlockRow<Index> (&rows)[kRows], const char* group, size_t offset) {
  for (const BlockRow<Index>& row : rows) {
    if (row.offset == offset) return Format("%s 0x%02X", group, +row.reg);
  }
  // The empty name tells BlockByteName to go on to the next table.
  return "";
}

}  // namespace

std::string RegisterLabel(bool seq, uint8_t index) {
  std::string label = Format("%s 0x%02X", seq ? "seq" : "crtc", index);
  std::span<const RegisterName> names =
      seq ? std::span<const RegisterName>(kSeqNames) : std::span<const RegisterName>(kCrtcNames);
  // Names come first, so a register that also has a block row shows its name and not the general
  // "(extended)".
  for (const RegisterName& n : names) {
    if (n.index == index) return label + " (" + n.name + ")";
  }
  // Registers kept in a VM's block that have no name of their own.
  if (KeptInBlock(seq, index)) return label + " (extended)";
  return label;
}

std::string ValueNote(bool seq, uint8_t index, uint8_t value) {
  if (seq && (index == +kSeq15 || index == +kSeq16)) return Format("bank %u", value);
  // The mask leaves out the bits of the register that are not part of the chip id.
  if (!seq && index == +kCrtc50) return "chip " + Byte(value & kCrtc50ChipId);
  if (seq && index == +kSeq10) return Size(MemorySizeFromSeq10(value));
  return "";
}

std::string BlockByteName(size_t offset) {
  if (offset == kMiscOutputOffset) return "misc";
  std::string name = RowName(kVmSequencerRows, "seq", offset);
  if (name.empty()) name = RowName(kVmCrtcRows, "crtc", offset);
  return name.empty() ? Format("byte %zu", offset) : name;
}

SyncPositions MeasureSyncPositions(const sim::ControllerRegisters& regs) {
  // Controller, host and state are throwaway objects, so the caller's registers are just read. The
  // registers must be in place before the two measuring calls, whose results are then taken from
  // the state.
  sim::SimController controller;
  controller.regs() = regs;
  sim::SimHost host;
  DeviceState state;
  Device device{state, controller, host};
  MeasureHorizontalSync(device);
  MeasureVerticalSync(device);
  return {state.MeasuredHorizontalSync, state.MeasuredVerticalSync};
}

}  // namespace qormini::qorsim
