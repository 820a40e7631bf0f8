// The refresh tables: for each chip family, the rate to program for a vertical resolution, a
// depth class and the refresh limit L (the monitor's ceiling plus one), and the bits of
// sequencer registers 0x1A, 0x1B and 0x1E that give it.
//
// Rows are read from the top; the first row whose height, depth classes, memory size and
// threshold (L at least) all hold is taken. Each row changes only the bits of its own group
// of modes: every copy is ANDed with its mask, then ORed with its bits.
#pragma once

#include "driver/timing/mode_groups.h"

namespace qormini {

struct BitChange {
  uint8_t and_mask;
  uint8_t or_bits;
};
inline constexpr BitChange kKeep{0xFF, 0x00};
constexpr BitChange And(uint8_t mask) {
  return {mask, 0x00};
}
constexpr BitChange Or(uint8_t bits) {
  return {0xFF, bits};
}
constexpr BitChange AndOr(uint8_t mask, uint8_t bits) {
  return {mask, bits};
}

constexpr uint8_t Apply(BitChange change, uint8_t value) {
  return static_cast<uint8_t>((value & change.and_mask) | change.or_bits);
}

// Program: the registry overrides are consulted and the copies written to the controller.
// Leave: the controller keeps what it holds.
enum class RefreshOutcome : uint8_t { kProgram, kLeave };
inline constexpr RefreshOutcome kProgram = RefreshOutcome::kProgram;
inline constexpr RefreshOutcome kLeave = RefreshOutcome::kLeave;

inline constexpr uint32_t kAnyCeiling = 0;  // L is at least 1, so this threshold always holds
inline constexpr uint32_t kAnyOtherHeight = kAnyResolution;

struct RefreshRow {
  uint32_t height;
  uint8_t depth_classes;
  uint32_t at_least;  // threshold for L
  uint8_t rate;       // Hz, or kUnchanged
  BitChange seq1a;
  BitChange seq1b;
  BitChange seq1e;
  RefreshOutcome outcome;
  uint32_t memory = kAnyMemory;  // the exact video memory size the row needs
};

// clang-format off
inline constexpr RefreshRow kFamily1RefreshTable[] = {
  // Y     depth      L at least   rate        0x1A       0x1B               0x1E    outcome
  {480,  kDepth0,   90,          90,         Or(0x04),  And(0xFE),         kKeep,  kProgram},
  {480,  kDepth0,   72,          72,         And(0xFB), Or(0x01),          kKeep,  kProgram},
  {480,  kDepth0,   60,          60,         And(0xFB), And(0xFE),         kKeep,  kProgram},
  {480,  kDepth0,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kProgram},
  {480,  kDepth12,  90,          90,         Or(0x08),  And(0xBF),         kKeep,  kProgram},
  {480,  kDepth12,  72,          72,         And(0xF7), Or(0x40),          kKeep,  kProgram},
  {480,  kDepth12,  60,          60,         And(0xF7), And(0xBF),         kKeep,  kProgram},
  {480,  kDepth12,  kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kProgram},
  {480,  kDepth3,   60,          60,         kKeep,     kKeep,             kKeep,  kProgram},
  {480,  kDepth3,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kLeave},
  {600,  kDepth0,   90,          90,         kKeep,     Or(0x06),          kKeep,  kProgram},
  {600,  kDepth0,   72,          72,         kKeep,     AndOr(0xF9, 0x04), kKeep,  kProgram},
  {600,  kDepth0,   60,          60,         kKeep,     AndOr(0xF9, 0x02), kKeep,  kProgram},
  {600,  kDepth0,   56,          56,         kKeep,     And(0xF9),         kKeep,  kProgram},
  {600,  kDepth0,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kProgram},
  {600,  kDepth12,  72,          72,         Or(0x01),  And(0x7F),         kKeep,  kProgram},
  {600,  kDepth12,  60,          60,         And(0xFE), Or(0x80),          kKeep,  kProgram},
  {600,  kDepth12,  56,          56,         And(0xFE), And(0x7F),         kKeep,  kProgram},
  {600,  kDepth12,  kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kProgram},
  {600,  kDepth3,   60,          60,         Or(0x02),  kKeep,             kKeep,  kProgram},
  {600,  kDepth3,   56,          56,         And(0xFD), kKeep,             kKeep,  kProgram},
  {600,  kDepth3,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kLeave},
  {768,  kDepth0,   75,          75,         kKeep,     Or(0x18),          kKeep,  kProgram},
  {768,  kDepth0,   70,          70,         kKeep,     AndOr(0xE7, 0x10), kKeep,  kProgram},
  {768,  kDepth0,   60,          60,         kKeep,     AndOr(0xE7, 0x08), kKeep,  kProgram},
  {768,  kDepth0,   kAnyCeiling, 43,         kKeep,     And(0xE7),         kKeep,  kProgram},
  {768,  kDepth12,  43,          43,         kKeep,     kKeep,             kKeep,  kProgram},
  {768,  kDepth12,  kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kLeave},
  {768,  kDepth3,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kLeave},
  {1024, kDepth0,   60,          60,         kKeep,     Or(0x20),          kKeep,  kProgram},
  {1024, kDepth0,   kAnyCeiling, 43,         kKeep,     And(0xDF),         kKeep,  kProgram},
  {1024, kDepth123, kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,  kLeave},
  // Every other height, 400 and 1200 among them.
  {kAnyOtherHeight, kAnyDepth, kAnyCeiling, kUnchanged, kKeep, kKeep,      kKeep,  kProgram},
};

inline constexpr RefreshRow kFamily2RefreshTable[] = {
  // Y     depth      L at least   rate        0x1A       0x1B               0x1E               outcome
  {400,  kAnyDepth, kAnyCeiling, 70,         kKeep,     kKeep,             kKeep,             kProgram},
  {480,  kDepth0,   90,          90,         Or(0x04),  And(0xFE),         kKeep,             kProgram},
  {480,  kDepth0,   72,          72,         And(0xFB), Or(0x01),          kKeep,             kProgram},
  {480,  kDepth0,   kAnyCeiling, kUnchanged, kKeep,     kKeep,             kKeep,             kProgram},
  {480,  kDepth1,   90,          90,         Or(0x08),  And(0xBF),         kKeep,             kProgram},
  {480,  kDepth1,   kAnyCeiling, 72,         And(0xF7), Or(0x40),          kKeep,             kProgram},
  {480,  kDepth2,   90,          90,         Or(0x08),  And(0xBF),         kKeep,             kProgram},
  {480,  kDepth2,   72,          72,         And(0xF7), Or(0x40),          kKeep,             kProgram},
  {480,  kDepth2,   kAnyCeiling, 60,         And(0xF7), And(0xBF),         kKeep,             kProgram},
  {480,  kDepth3,   kAnyCeiling, 60,         kKeep,     kKeep,             And(0xDF),         kProgram, kOneMegabyte},
  {480,  kDepth3,   72,          72,         kKeep,     kKeep,             Or(0x20),          kProgram},
  {480,  kDepth3,   kAnyCeiling, 60,         kKeep,     kKeep,             And(0xDF),         kProgram},
  {600,  kDepth0,   90,          90,         kKeep,     Or(0x06),          kKeep,             kProgram},
  {600,  kDepth0,   72,          72,         kKeep,     AndOr(0xF9, 0x04), kKeep,             kProgram},
  {600,  kDepth0,   60,          60,         kKeep,     AndOr(0xF9, 0x02), kKeep,             kProgram},
  {600,  kDepth0,   kAnyCeiling, 56,         kKeep,     And(0xF9),         kKeep,             kProgram},
  {600,  kDepth12,  75,          75,         Or(0x01),  Or(0x80),          kKeep,             kProgram},
  {600,  kDepth12,  72,          72,         Or(0x01),  And(0x7F),         kKeep,             kProgram},
  {600,  kDepth12,  60,          60,         And(0xFE), Or(0x80),          kKeep,             kProgram},
  {600,  kDepth12,  kAnyCeiling, 56,         And(0xFE), And(0x7F),         kKeep,             kProgram},
  {600,  kDepth3,   75,          75,         Or(0x02),  kKeep,             Or(0x40),          kProgram},
  {600,  kDepth3,   72,          72,         And(0xFD), kKeep,             Or(0x40),          kProgram},
  {600,  kDepth3,   60,          60,         Or(0x02),  kKeep,             And(0xBF),         kProgram},
  {600,  kDepth3,   56,          56,         And(0xFD), kKeep,             And(0xBF),         kProgram},
  // Below 56 the block takes its lowest rate without a threshold, as the other blocks of
  // this height do, rather than falling through to a row of another height.
  {600,  kDepth3,   kAnyCeiling, 56,         And(0xFD), kKeep,             And(0xBF),         kProgram},
  {768,  kDepth0,   75,          75,         kKeep,     Or(0x18),          kKeep,             kProgram},
  {768,  kDepth0,   70,          70,         kKeep,     AndOr(0xE7, 0x10), kKeep,             kProgram},
  {768,  kDepth0,   60,          60,         kKeep,     AndOr(0xE7, 0x08), kKeep,             kProgram},
  {768,  kDepth0,   kAnyCeiling, 43,         kKeep,     And(0xE7),         kKeep,             kProgram},
  {768,  kDepth123, 75,          75,         kKeep,     kKeep,             Or(0x0C),          kProgram},
  {768,  kDepth123, 70,          70,         kKeep,     kKeep,             AndOr(0xF3, 0x08), kProgram},
  {768,  kDepth123, 60,          60,         kKeep,     kKeep,             AndOr(0xF3, 0x04), kProgram},
  {768,  kDepth123, kAnyCeiling, 43,         kKeep,     kKeep,             And(0xF3),         kProgram},
  {1024, kDepth0,   75,          75,         kKeep,     Or(0x20),          Or(0x01),          kProgram},
  {1024, kDepth0,   70,          70,         kKeep,     And(0xDF),         Or(0x01),          kProgram},
  {1024, kDepth0,   60,          60,         kKeep,     Or(0x20),          And(0xFE),         kProgram},
  {1024, kDepth0,   kAnyCeiling, 86,         kKeep,     And(0xDF),         And(0xFE),         kProgram},
  {1024, kDepth123, 60,          60,         kKeep,     kKeep,             Or(0x10),          kProgram},
  {1024, kDepth123, kAnyCeiling, 43,         kKeep,     kKeep,             And(0xEF),         kProgram},
  {1200, kAnyDepth, kAnyCeiling, 43,         kKeep,     kKeep,             And(0xFD),         kProgram},
  {kAnyOtherHeight, kAnyDepth, kAnyCeiling, kUnchanged, kKeep, kKeep,      kKeep,             kProgram},
};
// clang-format on

}  // namespace qormini
