/*
 * Checks that AppendHex adds "0x" and upper-case digits to the end of a string, padding with zeros
 * to the width asked and never cutting: 0x3C4 at width 2 stays "0x3C4".
 */
#include "tools/qorsim/showing/text.h"

#include <gtest/gtest.h>

namespace qormini::qorsim {
namespace {

TEST(AppendHex, WritesAtLeastTheDigitsAskedAndEveryDigitTheValueNeeds) {
  struct Case {
    uint32_t value;
    int digits;
    const char* text;
  };
  constexpr Case kCases[] = {
      {0, 1, "0x0"},        {0, 2, "0x00"},      {0x5, 2, "0x05"},
      {0xAB, 2, "0xAB"},    {0x3C4, 3, "0x3C4"}, {0x3C4, 2, "0x3C4"},
      {0xF15, 4, "0x0F15"}, {0x10, 1, "0x10"},   {0xFFFFFFFF, 1, "0xFFFFFFFF"},
  };
  for (const Case& c : kCases) {
    // Starting from "at " catches an AppendHex that overwrites the string.
    std::string out = "at ";
    AppendHex(out, c.value, c.digits);
    EXPECT_EQ(out, std::string("at ") + c.text) << c.value << ", " << c.digits;
  }
}

}  // namespace
}  // namespace qormini::qorsim
