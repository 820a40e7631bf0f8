// Reading the refresh rate back from the refresh register copies, as the centering lookup does
// when the registry overrode them. The expected rates are written out here, not read from the
// driver's decode tables, with extra cases where the decoding reads bits differently from the
// selection.
#include <gtest/gtest.h>

#include "driver/timing/refresh_overrides.h"

namespace qormini {
namespace {

// None of the rates the rows expect from the decoding is 33, so a row that expects kPrevious
// passes only when the call left the field as it was.
constexpr uint32_t kPrevious = 33;  // kept where the table names no rate
// Memory size matters in the class 3 rows at 640: bit 5 of 0x1E gives 72 with 2 or 4 MB, but the
// same 0x20 with 1 MB reads as 60.
constexpr uint32_t k1MB = 0x100000, k2MB = 0x200000, k4MB = 0x400000;

// A row is one device state and the rate it must decode to. The tables fill it by position, so a
// new field belongs at the end and needs a default, as memory has, or the values of the existing
// rows shift.
struct DecodeCase {
  // Printed when the row fails, since one test runs a whole table and gtest would not otherwise
  // say which row was meant.
  const char* what;
  // Picks the family whose rules apply. The rows use 0x88 and 0x90 for family 1, and 0x98, 0xA0,
  // 0xA8 and 0xB0 for family 2.
  uint8_t chip;
  uint16_t x, y;
  // Picks the bits that are read within the row of a width. At 640, class 0 takes bit 2 of 0x1A
  // and bit 0 of 0x1B, while class 2 takes bit 3 of 0x1A and bit 6 of 0x1B. With 0x04 and 0x01,
  // class 0 therefore has field 3 and reads 90.
  uint8_t depth_class;
  // Copies of the registers 0x1A, 0x1B and 0x1E. Rows with values such as 0xFB or 0xF9 set the
  // bits outside the field, to show that those do not change the rate.
  uint8_t seq1a, seq1b, seq1e;
  // The rate expected after the call, or kPrevious where the decoding must not write one.
  uint32_t rate;
  uint32_t memory = k2MB;
};

// clang-format off
const DecodeCase kFamily1Cases[] = {
  // what                                chip   X     Y    class 0x1A  0x1B  0x1E  rate
  {"640 c0 field 0",                     0x88,  640,  480, 0,    0x00, 0x00, 0x00, 60},
  {"640 c0 field 1",                     0x88,  640,  480, 0,    0x00, 0x01, 0x00, 72},
  {"640 c0 field 2",                     0x88,  640,  480, 0,    0x04, 0x00, 0x00, 90},
  {"640 c0 field 3",                     0x88,  640,  480, 0,    0x04, 0x01, 0x00, 90},
  {"640 c0 other bits count nothing",    0x88,  640,  480, 0,    0xFB, 0xFE, 0xFF, 60},
  {"640 c1 field 1",                     0x88,  640,  480, 1,    0x00, 0x40, 0x00, 72},
  {"640 c1 field 2",                     0x88,  640,  480, 1,    0x08, 0x00, 0x00, 90},
  {"640 c2 field 0",                     0x88,  640,  480, 2,    0xF7, 0xBF, 0xFF, 60},
  {"640 c2 field 3",                     0x90,  640,  480, 2,    0x08, 0x40, 0x00, 90},
  {"640 c3 any bits",                    0x88,  640,  480, 3,    0xFF, 0xFF, 0xFF, 60},
  {"Y not consulted: 640 x 400",         0x88,  640,  400, 0,    0x00, 0x01, 0x00, 72},
  {"800 c0 field 0",                     0x88,  800,  600, 0,    0xFF, 0xF9, 0xFF, 56},
  {"800 c0 field 1",                     0x88,  800,  600, 0,    0x00, 0x02, 0x00, 60},
  {"800 c0 field 2",                     0x88,  800,  600, 0,    0x00, 0x04, 0x00, 72},
  {"800 c0 field 3",                     0x88,  800,  600, 0,    0x00, 0x06, 0x00, 90},
  {"800 c1 field 0",                     0x88,  800,  600, 1,    0x00, 0x00, 0x00, 56},
  {"800 c1 field 1",                     0x88,  800,  600, 1,    0x00, 0x80, 0x00, 60},
  {"800 c2 field 2",                     0x88,  800,  600, 2,    0x01, 0x00, 0x00, 72},
  {"800 c1 field 3 reads as 60",         0x88,  800,  600, 1,    0x01, 0x80, 0x00, 60},
  {"800 c2 field 3 reads as 60",         0x90,  800,  600, 2,    0x01, 0x80, 0x00, 60},
  {"800 c3 bit clear",                   0x88,  800,  600, 3,    0xFD, 0xFF, 0xFF, 56},
  {"800 c3 bit set",                     0x88,  800,  600, 3,    0x02, 0x00, 0x00, 60},
  {"1024 c0 field 0",                    0x88, 1024,  768, 0,    0x00, 0x00, 0x00, 43},
  {"1024 c0 field 1",                    0x88, 1024,  768, 0,    0x00, 0x08, 0x00, 60},
  {"1024 c0 field 2",                    0x88, 1024,  768, 0,    0x00, 0x10, 0x00, 70},
  {"1024 c0 field 3",                    0x88, 1024,  768, 0,    0x00, 0x18, 0x00, 75},
  {"1024 c1",                            0x88, 1024,  768, 1,    0xFF, 0xFF, 0xFF, 43},
  {"1024 c2",                            0x88, 1024,  768, 2,    0x00, 0x00, 0x00, 43},
  {"1024 c3 unchanged",                  0x88, 1024,  768, 3,    0xFF, 0xFF, 0xFF, kPrevious},
  {"1280 c0 bit clear",                  0x88, 1280, 1024, 0,    0xFF, 0xDF, 0xFF, 43},
  {"1280 c0 bit set",                    0x88, 1280, 1024, 0,    0x00, 0x20, 0x00, 60},
  {"1280 c1 unchanged",                  0x88, 1280, 1024, 1,    0xFF, 0xFF, 0xFF, kPrevious},
  {"1280 c3 unchanged",                  0x88, 1280, 1024, 3,    0x00, 0x00, 0x00, kPrevious},
  {"1600 c0 without a selection block",  0x88, 1600, 1200, 0,    0xFF, 0xFF, 0xFF, 43},
  {"1600 c2 unchanged",                  0x88, 1600, 1200, 2,    0x00, 0x00, 0x00, kPrevious},
  {"unlisted width c0",                  0x88, 1152,  864, 0,    0xFF, 0xFF, 0xFF, kPrevious},
  {"unlisted width c3",                  0x90,  720,  400, 3,    0x00, 0x00, 0x00, kPrevious},
};

// Here 0x1E takes part, and no row keeps the previous rate: an unlisted width falls back to 43, or
// to 60 in class 0 with bit 1 of 0x1E set. The 1280 class 0 rows show where reading and selecting
// part: bit 5 of 0x1B counts as 2 and bit 0 of 0x1E as 1, so 0x20 with 0x00 is field 2 and reads
// 70 although it is what selecting 60 Hz leaves. The bits for 70 Hz read as 60 in turn.
const DecodeCase kFamily2Cases[] = {
  // what                                chip   X     Y    class 0x1A  0x1B  0x1E  rate  memory
  {"Y 400 at 640",                       0xA8,  640,  400, 0,    0x04, 0x01, 0xFF, 70},
  {"Y 400 at 1024 c3",                   0x98, 1024,  400, 3,    0x00, 0x00, 0x00, 70},
  {"Y 400 at an unlisted width",         0xB0,  720,  400, 2,    0xFF, 0xFF, 0xFF, 70},
  {"640 c0 field 0",                     0xA8,  640,  480, 0,    0x00, 0x00, 0x00, 60},
  {"640 c0 field 1",                     0xA8,  640,  480, 0,    0x00, 0x01, 0x00, 72},
  {"640 c0 field 2",                     0xA0,  640,  480, 0,    0x04, 0x00, 0x00, 90},
  {"640 c0 field 3",                     0xA8,  640,  480, 0,    0x04, 0x01, 0x00, 90},
  {"640 c1 0x1B bit 6 set",              0xA8,  640,  480, 1,    0x00, 0x40, 0x00, 72},
  {"640 c1 0x1B bit 6 clear",            0xA8,  640,  480, 1,    0x00, 0x00, 0x00, 72},
  {"640 c1 0x1A bit 3 set",              0xA8,  640,  480, 1,    0x08, 0x00, 0x00, 90},
  {"640 c2 field 0",                     0xA8,  640,  480, 2,    0x00, 0x00, 0x00, 60},
  {"640 c2 field 1",                     0xA8,  640,  480, 2,    0x00, 0x40, 0x00, 72},
  {"640 c2 field 2",                     0xA8,  640,  480, 2,    0x08, 0x00, 0x00, 90},
  {"640 c2 field 3",                     0xA8,  640,  480, 2,    0x08, 0x40, 0x00, 90},
  {"640 c3 1 MB whatever 0x1E",          0xA8,  640,  480, 3,    0x00, 0x00, 0x20, 60, k1MB},
  {"640 c3 2 MB bit set",                0xA8,  640,  480, 3,    0x00, 0x00, 0x20, 72},
  {"640 c3 4 MB bit set",                0xB0,  640,  480, 3,    0x00, 0x00, 0x20, 72, k4MB},
  {"640 c3 bit clear",                   0xA8,  640,  480, 3,    0xFF, 0xFF, 0xDF, 60},
  {"800 c0 field 0",                     0xA8,  800,  600, 0,    0xFF, 0xF9, 0xFF, 56},
  {"800 c0 field 1",                     0xA8,  800,  600, 0,    0x00, 0x02, 0x00, 60},
  {"800 c0 field 2",                     0xA8,  800,  600, 0,    0x00, 0x04, 0x00, 72},
  {"800 c0 field 3",                     0xA8,  800,  600, 0,    0x00, 0x06, 0x00, 90},
  {"800 c1 field 0",                     0xA8,  800,  600, 1,    0x00, 0x00, 0x00, 56},
  {"800 c1 field 1",                     0xA8,  800,  600, 1,    0x00, 0x80, 0x00, 60},
  {"800 c2 field 2",                     0xA8,  800,  600, 2,    0x01, 0x00, 0x00, 72},
  {"800 c2 field 3 reads as 75",         0xA8,  800,  600, 2,    0x01, 0x80, 0x00, 75},
  {"800 c3 field 0",                     0xA8,  800,  600, 3,    0x00, 0x00, 0x00, 56},
  {"800 c3 field 1: 0x1E bit 6",         0xA8,  800,  600, 3,    0x00, 0x00, 0x40, 72},
  {"800 c3 field 2: 0x1A bit 1",         0xA8,  800,  600, 3,    0x02, 0x00, 0x00, 60},
  {"800 c3 field 3",                     0xA8,  800,  600, 3,    0x02, 0x00, 0x40, 75},
  {"1024 c0 field 0",                    0xA8, 1024,  768, 0,    0xFF, 0xE7, 0xFF, 43},
  {"1024 c0 field 1",                    0xA8, 1024,  768, 0,    0x00, 0x08, 0x00, 60},
  {"1024 c0 field 2",                    0xA8, 1024,  768, 0,    0x00, 0x10, 0x00, 70},
  {"1024 c0 field 3",                    0xA8, 1024,  768, 0,    0x00, 0x18, 0x00, 75},
  {"1024 c1 field 0",                    0xA8, 1024,  768, 1,    0xFF, 0xFF, 0xF3, 43},
  {"1024 c1 field 1",                    0xA8, 1024,  768, 1,    0x00, 0x00, 0x04, 60},
  {"1024 c2 field 2",                    0xA8, 1024,  768, 2,    0x00, 0x00, 0x08, 70},
  {"1024 c2 field 3",                    0xA8, 1024,  768, 2,    0x00, 0x00, 0x0C, 75},
  {"1024 c3 as 75 Hz is selected",       0xA8, 1024,  768, 3,    0x00, 0x00, 0x0C, 43},
  {"1024 c3 as 70 Hz is selected",       0xA8, 1024,  768, 3,    0x00, 0x00, 0x08, 43},
  {"1024 c3 as 60 Hz is selected",       0xA8, 1024,  768, 3,    0x00, 0x00, 0x04, 43},
  {"1280 c0 as 75 Hz is selected",       0xA8, 1280, 1024, 0,    0x00, 0x20, 0x01, 75},
  {"1280 c0 as 70 Hz is selected",       0xA8, 1280, 1024, 0,    0x00, 0x00, 0x01, 60},
  {"1280 c0 as 60 Hz is selected",       0xA8, 1280, 1024, 0,    0x00, 0x20, 0x00, 70},
  {"1280 c0 as 86 Hz is selected",       0xA8, 1280, 1024, 0,    0x00, 0x00, 0x00, 43},
  {"1280 c1 bit set",                    0xA8, 1280, 1024, 1,    0x00, 0x00, 0x10, 60},
  {"1280 c3 bit clear",                  0xA8, 1280, 1024, 3,    0xFF, 0xFF, 0xEF, 43},
  {"1600 c0 bit set",                    0xA8, 1600, 1200, 0,    0x00, 0x00, 0x02, 60},
  {"1600 c0 bit clear",                  0xA8, 1600, 1200, 0,    0xFF, 0xFF, 0xFD, 43},
  {"1600 c2",                            0xA8, 1600, 1200, 2,    0xFF, 0xFF, 0xFF, 43},
  {"unlisted width c0 bit set",          0x98, 1152,  864, 0,    0x00, 0x00, 0x02, 60},
  {"unlisted width c2",                  0x98, 1152,  864, 2,    0x00, 0x00, 0x02, 43},
  {"unlisted width c3",                  0xB0,  320,  200, 3,    0x00, 0x00, 0x00, 43},
};
// clang-format on

void ExpectDecodes(const DecodeCase& c) {
  // A fresh state for each row, so a rate decoded for one row cannot pass for the unchanged rate
  // of the next.
  DeviceState s;
  s.ChipId = c.chip;
  s.VideoMemorySize = c.memory;
  // The last value is the rate before decoding. The third stays 8 while the depth class runs from
  // 0 to 3, so the rows vary the class by itself and not together with the pixel depth.
  s.CurrentMode = {c.x, c.y, 8, kPrevious};
  s.DepthClass = c.depth_class;
  // Filled by position in the order 0x1A, 0x1B, 0x1E. The three are plain bytes, so a swap would
  // compile and show up only as wrong rates.
  s.RefreshShadow = {c.seq1a, c.seq1b, c.seq1e};
  // The result comes back in the state: the call replaces CurrentMode.RefreshRate or leaves it
  // alone.
  DecodeRefreshRate(s);
  // EXPECT rather than ASSERT lets the checks below still run for this row. The chip is cast to
  // int because a uint8_t would be streamed as a character instead of a hex number.
  EXPECT_EQ(s.CurrentMode.RefreshRate, c.rate)
      << "chip " << std::hex << int{c.chip} << ": " << c.what;
  EXPECT_EQ(s.RefreshShadow.Seq1A, c.seq1a) << "the copies are only read";
  // The width chooses the table row, and decoding must change the rate without touching the mode
  // it belongs to.
  EXPECT_EQ(s.CurrentMode.XResolution, c.x);
}

// The row "640 x 400" decodes to 72 by its width, just as 640 x 480 does with the same bits.
// Combinations without a rate, such as 1024 in class 3 or 1280 in class 1, must keep the previous
// one, while 1024 in classes 1 and 2 reads 43 whatever the bits are. Field 3 at 800 in classes 1
// and 2 reads 60 here but 75 in family 2.
TEST(DecodeRefreshRateTest, Family1ReadsTheRowOfTheWidth) {
  for (const DecodeCase& c : kFamily1Cases) ExpectDecodes(c);
}

// Height 400 has to be tested before the width: 640 x 400 with 0x04 and 0x01 reads 70, where the
// same bits at 640 x 480 read 90. It also decides for 1024 in class 3, which would otherwise read
// 43.
TEST(DecodeRefreshRateTest, Family2TestsHeight400FirstThenTheWidth) {
  for (const DecodeCase& c : kFamily2Cases) ExpectDecodes(c);
}

}  // namespace
}  // namespace qormini
