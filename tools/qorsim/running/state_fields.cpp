#include "tools/qorsim/running/state_fields.h"

#include <algorithm>

#include "driver/host/host_services.h"
#include "sim/registry.h"

namespace qormini::qorsim {
namespace {

StateField Number(const char* name, int64_t value) {
  return StateField{name, 1, {value}};
}

}  // namespace

std::string_view ProductKeyPath(const DeviceState& s) {
  return {s.ProductKeyPath, BoundedLength(s.ProductKeyPath, kTextFieldSize)};
}

std::string ProductKeyWholePath(const DeviceState& s) {
  return sim::WholeKeyPath(sim::RootKeyName(kHkeyLocalMachine), ProductKeyPath(s));
}

std::array<StateField, kStateFieldCount> StateFields(const DeviceState& s) {
  const ModeDescription& mode = s.CurrentMode;
  const RefreshRegisters& shadow = s.RefreshShadow;
  const CenteringCorrection& centering = s.CenteringOffsets;
  StateField key_path{"ProductKeyPath"};
  key_path.is_text = true;
  std::string_view path = ProductKeyPath(s);
  key_path.length = static_cast<uint8_t>(path.size());
  std::copy(path.begin(), path.end(), key_path.chars.begin());
  return {{
      Number("Initialised", s.Initialised),
      Number("SystemVm", s.SystemVm),
      Number("ChipId", s.ChipId),
      Number("VideoMemorySize", s.VideoMemorySize),
      Number("VmBlockOffset", s.VmBlockOffset),
      Number("SpecialVm1", s.SpecialVm1),
      Number("SpecialVm2", s.SpecialVm2),
      Number("ModeTransitionFlags", s.ModeTransitionFlags),
      Number("DisplayDriverActive", s.DisplayDriverActive),
      Number("BankingEnabled", s.BankingEnabled),
      Number("SaveAreaBank", s.SaveAreaBank),
      Number("SavedBank", s.SavedBank),
      Number("SavedLatchBank", s.SavedLatchBank),
      Number("RegisteredMiscOutput", s.RegisteredMiscOutput),
      StateField{"CurrentMode",
                 4,
                 {mode.XResolution, mode.YResolution, mode.BitsPerPixel, mode.RefreshRate}},
      Number("DepthClass", s.DepthClass),
      StateField{"RefreshShadow", 3, {shadow.Seq1A, shadow.Seq1B, shadow.Seq1E}},
      Number("AutomaticRefresh", s.AutomaticRefresh),
      key_path,
      Number("ProductKeyHandle", s.ProductKeyHandle),
      Number("HorizontalBase", centering.HorizontalBase),
      Number("VerticalBase", centering.VerticalBase),
      Number("HorizontalShift", centering.HorizontalShift),
      Number("VerticalShift", centering.VerticalShift),
      Number("MeasuredHorizontalSync", s.MeasuredHorizontalSync),
      Number("MeasuredVerticalSync", s.MeasuredVerticalSync),
  }};
}

}  // namespace qormini::qorsim
