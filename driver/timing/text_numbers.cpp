#include "driver/timing/text_numbers.h"

namespace qormini {
namespace {

constexpr uint8_t kNotHex = 0xFF;
constexpr uint16_t kPowersOfTen[kMaxDecimalDigits] = {1, 10, 100, 1000, 10000};

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or kNotHex.
uint8_t HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return kNotHex;
}

}  // namespace

int32_t ParseDecimal(const char* text, size_t limit) {
  uint32_t accumulator = 0;
  bool negative = false;
  for (size_t i = 0; i < limit && text[i] != 0; ++i) {
    char c = text[i];
    if (c == '-') {
      negative = true;
    } else if (IsDecimalDigit(c)) {
      accumulator = accumulator * 10 + static_cast<uint32_t>(c - '0');
    } else {
      return 0;
    }
  }
  return static_cast<int32_t>(negative ? 0u - accumulator : accumulator);
}

// Out of line: a value name takes four numbers, and one copy of the loop serves them all.
[[gnu::noinline]] size_t FormatDecimal(char* text, uint16_t value) {
  size_t length = 1;
  while (length < kMaxDecimalDigits && value >= kPowersOfTen[length]) ++length;
  // From the last digit back, so that no digit waits in a scratch area.
  for (size_t i = length; i-- > 0;) {
    text[i] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  }
  return length;
}

uint8_t ParseHexByte(uint32_t length, const char* text) {
  if (length == 0) return kNotHex;
  uint8_t accumulator = 0;
  for (uint32_t i = 0; i < length && text[i] != 0; ++i) {
    uint8_t digit = HexDigitValue(text[i]);
    if (digit == kNotHex) return kNotHex;
    accumulator = static_cast<uint8_t>(accumulator << 4 | digit);
  }
  return accumulator;
}

}  // namespace qormini
