// Conversions between registry text and numbers. Their results for malformed text are part of
// the registry contract: malformed decimal text reads as 0, malformed hexadecimal text as 0xFF.
#pragma once

#include "driver/state/types.h"

namespace qormini {

// Decimal text up to a zero byte or `limit` characters, whichever comes first. A '-' anywhere,
// any number of times, makes the result negative; any other non-digit makes it 0. Digits wrap
// modulo 2^32, so "4294967295" reads as -1.
int32_t ParseDecimal(const char* text, size_t limit);

// Writes the digits of `value` at `text`, most significant first, without sign, leading zeros
// or terminator, and returns how many it wrote (1 to 5).
inline constexpr size_t kMaxDecimalDigits = 5;
size_t FormatDecimal(char* text, uint16_t value);

// Hexadecimal text of at most `length` characters, ended early by a zero byte. More than two
// digits leave the last two; no characters at all (`length` 0) or a non-digit give 0xFF.
uint8_t ParseHexByte(uint32_t length, const char* text);

}  // namespace qormini
