// The rate decode tables: the refresh rate in Hz that the bits of sequencer registers 0x1A,
// 0x1B and 0x1E give, for each chip family. Unlike the refresh tables they are keyed by the X
// resolution (family 2 tests Y 400 first), and some read the bits differently from the
// selection; each table keeps its own reading.
//
// Rows are read from the top; the first row whose width, height, depth classes and memory size
// all hold is taken. Its field, up to two bits of the register copies, indexes its rates.
#pragma once

#include "driver/timing/mode_groups.h"

namespace qormini {

enum class RefreshCopy : uint8_t { k1A, k1B, k1E };

struct FieldBit {
  RefreshCopy copy;
  uint8_t bit;
};

// A value of 0 to 3 formed from the register copies: high bit times 2 plus low bit.
struct RateField {
  uint8_t bit_count;  // 0: no field, the row has one rate
  FieldBit high;
  FieldBit low;
};
inline constexpr RateField kNoField{0, {}, {}};
constexpr RateField Bit(RefreshCopy copy, uint8_t bit) {
  return {1, {}, {copy, bit}};
}
constexpr RateField Bits(RefreshCopy high_copy, uint8_t high_bit, RefreshCopy low_copy,
                         uint8_t low_bit) {
  return {2, {high_copy, high_bit}, {low_copy, low_bit}};
}

inline constexpr uint32_t kAnyWidth = kAnyResolution;
inline constexpr uint32_t kAnyHeight = kAnyResolution;

struct DecodeRow {
  uint32_t width;
  uint8_t depth_classes;
  RateField field;
  uint8_t rates[4];  // Hz by field value, or kUnchanged
  uint32_t height = kAnyHeight;
  uint32_t memory = kAnyMemory;  // the exact video memory size the row needs
};

inline constexpr RefreshCopy k1A = RefreshCopy::k1A;
inline constexpr RefreshCopy k1B = RefreshCopy::k1B;
inline constexpr RefreshCopy k1E = RefreshCopy::k1E;

// clang-format off
inline constexpr DecodeRow kFamily1DecodeTable[] = {
  // X     depth      field                    rates by field value 0, 1, 2, 3
  {640,  kDepth0,   Bits(k1A, 2, k1B, 0),    {60, 72, 90, 90}},
  {640,  kDepth12,  Bits(k1A, 3, k1B, 6),    {60, 72, 90, 90}},
  {640,  kDepth3,   kNoField,                {60}},
  {800,  kDepth0,   Bits(k1B, 2, k1B, 1),    {56, 60, 72, 90}},
  {800,  kDepth12,  Bits(k1A, 0, k1B, 7),    {56, 60, 72, 60}},
  {800,  kDepth3,   Bit(k1A, 1),             {56, 60}},
  {1024, kDepth0,   Bits(k1B, 4, k1B, 3),    {43, 60, 70, 75}},
  {1024, kDepth12,  kNoField,                {43}},
  {1024, kDepth3,   kNoField,                {kUnchanged}},
  {1280, kDepth0,   Bit(k1B, 5),             {43, 60}},
  {1280, kDepth123, kNoField,                {kUnchanged}},
  {1600, kDepth0,   kNoField,                {43}},
  {1600, kDepth123, kNoField,                {kUnchanged}},
  {kAnyWidth, kAnyDepth, kNoField,           {kUnchanged}},
};

inline constexpr DecodeRow kFamily2DecodeTable[] = {
  // X     depth      field                    rates by field value 0, 1, 2, 3    condition
  {kAnyWidth, kAnyDepth, kNoField,           {70},              400},
  {640,  kDepth0,   Bits(k1A, 2, k1B, 0),    {60, 72, 90, 90}},
  {640,  kDepth1,   Bit(k1A, 3),             {72, 90}},
  {640,  kDepth2,   Bits(k1A, 3, k1B, 6),    {60, 72, 90, 90}},
  {640,  kDepth3,   kNoField,                {60},              kAnyHeight, kOneMegabyte},
  {640,  kDepth3,   Bit(k1E, 5),             {60, 72}},
  {800,  kDepth0,   Bits(k1B, 2, k1B, 1),    {56, 60, 72, 90}},
  {800,  kDepth12,  Bits(k1A, 0, k1B, 7),    {56, 60, 72, 75}},
  {800,  kDepth3,   Bits(k1A, 1, k1E, 6),    {56, 72, 60, 75}},
  {1024, kDepth0,   Bits(k1B, 4, k1B, 3),    {43, 60, 70, 75}},
  {1024, kDepth12,  Bits(k1E, 3, k1E, 2),    {43, 60, 70, 75}},
  {1024, kDepth3,   kNoField,                {43}},
  {1280, kDepth0,   Bits(k1B, 5, k1E, 0),    {43, 60, 70, 75}},
  {1280, kDepth123, Bit(k1E, 4),             {43, 60}},
  // Every other width, 1600 among them.
  {kAnyWidth, kDepth0,   Bit(k1E, 1),        {43, 60}},
  {kAnyWidth, kDepth123, kNoField,           {43}},
};
// clang-format on

}  // namespace qormini
