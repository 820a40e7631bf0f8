#include "driver/timing/centering.h"

#include "driver/hw/split_values.h"

namespace qormini {
namespace {

// Lifts the write protection of CRTC registers 0x00-0x07 (CRTC 0x11 bit 7) for its lifetime
// and then writes register 0x11 back with the value it had, so the vertical retrace end that
// shares the register does not move.
class CrtcWriteProtectLift {
 public:
  explicit CrtcWriteProtectLift(CrtcScope& crtc) : crtc_(crtc), saved_(crtc.Read(kCrtc11)) {
    crtc_.WriteBack(saved_ & static_cast<uint8_t>(~kCrtc11WriteProtect));
  }
  ~CrtcWriteProtectLift() { crtc_.Write(kCrtc11, saved_); }
  CrtcWriteProtectLift(const CrtcWriteProtectLift&) = delete;
  CrtcWriteProtectLift& operator=(const CrtcWriteProtectLift&) = delete;

 private:
  CrtcScope& crtc_;
  uint8_t saved_;
};

// A moved horizontal position beyond its 9 bits (a shift below 0 makes one) keeps bit 8 set
// rather than wrapping.
constexpr uint16_t KeepHorizontalOverflow(uint16_t position) {
  return position > 0x1FF ? static_cast<uint16_t>(position | 0x100) : position;
}

// The horizontal retrace end (CRTC 0x05 bits 4-0) moves with the start, modulo 32.
void MoveHorizontalRetraceEnd(CrtcScope& crtc, int16_t shift) {
  const uint8_t value = crtc.Read(kCrtc05);
  const uint8_t end = static_cast<uint8_t>((value - shift) & kCrtc05RetraceEnd);
  crtc.WriteBack(static_cast<uint8_t>((value & ~kCrtc05RetraceEnd) | end));
}

}  // namespace

void MeasureHorizontalSync(Device& d) {
  CrtcScope crtc(d.io);
  CrtcValues values;
  values.Read(crtc, kCrtc04);
  values.Read(crtc, kCrtc41);
  d.state.MeasuredHorizontalSync = HorizontalRetraceStart::Get(values);
}

void MeasureVerticalSync(Device& d) {
  CrtcScope crtc(d.io);
  CrtcValues values;
  values.Read(crtc, kCrtc10);
  values.Read(crtc, kCrtc07);
  values.Read(crtc, kCrtc40);
  d.state.MeasuredVerticalSync = VerticalRetraceStart::Get(values);
}

void RunCenteringSequence(Device& d) {
  MeasureHorizontalSync(d);
  MeasureVerticalSync(d);
  ApplyCentering(d);
}

// Each position moves where DecideCentering says so.
void ApplyCentering(Device& d) {
  const DeviceState& s = d.state;
  const CenteringCorrection& c = s.CenteringOffsets;
  if (DecideCentering(s.MeasuredHorizontalSync, c.HorizontalBase, c.HorizontalShift, false) ==
      CenteringDecision::kMove) {
    ShiftHorizontalSync(d);
  }
  if (DecideCentering(s.MeasuredVerticalSync, c.VerticalBase, c.VerticalShift, true) ==
      CenteringDecision::kMove) {
    ShiftVerticalSync(d);
  }
}

// A shift reads the position afresh and writes it back moved earlier.
void ShiftHorizontalSync(Device& d) {
  const int16_t shift = d.state.CenteringOffsets.HorizontalShift;
  CrtcScope crtc(d.io);
  CrtcWriteProtectLift unprotected(crtc);
  CrtcValues values;
  values.Read(crtc, kCrtc04);
  values.Read(crtc, kCrtc41);
  const auto moved = static_cast<uint16_t>(HorizontalRetraceStart::Get(values) - shift);
  HorizontalRetraceStart::Set(values, KeepHorizontalOverflow(moved));
  values.Write(crtc, kCrtc04);
  values.Write(crtc, kCrtc41);
  MoveHorizontalRetraceEnd(crtc, shift);
}

// The vertical position's bits beyond 11 are dropped.
void ShiftVerticalSync(Device& d) {
  const int16_t shift = d.state.CenteringOffsets.VerticalShift;
  CrtcScope crtc(d.io);
  CrtcWriteProtectLift unprotected(crtc);
  CrtcValues values;
  values.Read(crtc, kCrtc40);  // from the top bits down
  values.Read(crtc, kCrtc07);
  values.Read(crtc, kCrtc10);
  VerticalRetraceStart::Set(values,
                            static_cast<uint16_t>(VerticalRetraceStart::Get(values) - shift));
  values.Write(crtc, kCrtc10);
  values.Write(crtc, kCrtc07);
  values.Write(crtc, kCrtc40);
}

}  // namespace qormini
