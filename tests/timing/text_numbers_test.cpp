// Text-number conversions: their exact results, malformed text included, are what the registry
// readers rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/timing/text_numbers.h"

namespace qormini {
namespace {

struct DecimalCase {
  const char* text;
  int32_t result;
};

// A '-' counts wherever it stands and a second one does not cancel it, so "--5" is -5 and "1-2" is
// 12 negated. Any other character makes the whole text 0, not just the part after it.
TEST(ParseDecimalTest, ReadsSignsAnywhereAndMalformedTextAsZero) {
  const DecimalCase cases[] = {
      {"", 0},
      {"-", 0},
      {"--", 0},
      {"0", 0},
      {"7", 7},
      {"640", 640},
      {"-8", -8},
      {"8-", -8},
      {"1-2", -12},
      {"--5", -5},
      {"-1", -1},
      {"1-", -1},
      {"--1", -1},
      {"65535", 65535},
      {"007", 7},
      {"12a", 0},
      {"a12", 0},
      {"+5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"\t5", 0},
      {"1.5", 0},
      {"-x", 0},
      {"x-", 0},
      // Digits wrap modulo 2^32.
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-4294967297", -1},
  };
  for (const DecimalCase& c : cases) {
    // The limit includes the terminator, so here the zero ends the text; the next test covers the
    // limit ending it.
    EXPECT_EQ(ParseDecimal(c.text, std::strlen(c.text) + 1), c.result) << '"' << c.text << '"';
  }
}

TEST(ParseDecimalTest, StopsAtTheLimitWithoutAZero) {
  const char digits[4] = {'1', '2', '3', '4'};  // no terminator
  EXPECT_EQ(ParseDecimal(digits, 3), 123);
  EXPECT_EQ(ParseDecimal(digits, 4), 1234);
  const char signed_late[3] = {'1', '2', '-'};
  EXPECT_EQ(ParseDecimal(signed_late, 2), 12);  // the '-' lies beyond the limit
  // With no characters allowed the result is 0, the same as for malformed text.
  EXPECT_EQ(ParseDecimal("12", 0), 0);
}

TEST(FormatDecimalTest, GivesDigitsWithoutLeadingZerosOrTerminator) {
  const struct {
    uint16_t value;
    const char* text;
  } cases[] = {
      // Each side of every power of ten, where the number of digits changes.
      {0, "0"},       {7, "7"},       {9, "9"},         {10, "10"},       {60, "60"},
      {99, "99"},     {100, "100"},   {640, "640"},     {999, "999"},     {1000, "1000"},
      {1024, "1024"}, {9999, "9999"}, {10000, "10000"}, {65535, "65535"},
  };
  for (const auto& c : cases) {
    // Room for the longest result, five digits, and for the byte behind it that must stay 'x'.
    char text[8];
    FillBytes(text, 'x', sizeof text);
    size_t length = FormatDecimal(text, c.value);
    EXPECT_EQ(std::string(text, length), c.text);
    EXPECT_EQ(text[length], 'x') << c.value << ": no terminator written";
  }
}

struct HexCase {
  const char* text;
  uint32_t length;
  uint8_t result;
};

// Later digits push earlier ones out of the byte: "123" gives 0x23. 0xFF is both the error result
// and the value of "FF", so a caller cannot tell them apart. Length 0 is an error, whereas an
// empty text with length 1 is 0.
TEST(ParseHexByteTest, ReadsAtMostLengthCharactersAndMalformedTextAsFF) {
  const HexCase cases[] = {
      {"1A", 3, 0x1A},     {"1a", 3, 0x1A},   {"1A", 1, 0x01}, {"123", 4, 0x23}, {"", 1, 0x00},
      {"1A", 0, 0xFF},     {"0x1A", 5, 0xFF}, {"G", 2, 0xFF},  {"G1", 3, 0xFF},  {"1G", 3, 0xFF},
      {"FF", 3, 0xFF},     {"ff", 2, 0xFF},   {"00", 3, 0x00}, {"C3", 3, 0xC3},  {"c3", 2, 0xC3},
      {"abcdef", 7, 0xEF}, {"9", 2, 0x09},    {"1 ", 3, 0xFF}, {" 1", 3, 0xFF},  {"-1", 3, 0xFF},
      {"12", 2, 0x12},   // exactly length characters, no zero seen
      {"12G", 2, 0x12},  // the bad character lies beyond the length
  };
  for (const HexCase& c : cases) {
    // The length comes first here, the reverse of ParseDecimal.
    EXPECT_EQ(ParseHexByte(c.length, c.text), c.result)
        << '"' << c.text << "\" length " << c.length;
  }
}

}  // namespace
}  // namespace qormini
