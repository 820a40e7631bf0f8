// Text for people: numbers and sizes as the report writes them, registry bytes made safe for a
// terminal, and items wrapped into lines of the page's width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/escaped_text.h"

namespace qormini::qorsim {

// printf into a string, however long.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, at the end of `out`.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "0x" and `value` in upper-case hex, at least `digits` long: printf's "0x%0*X" without its
// cost, for the words of every port access.
void AppendHex(std::string& out, uint32_t value, int digits);

std::string Byte(uint8_t value);   // "0x0C"
std::string Size(uint32_t bytes);  // "2 MB", "64 KB", "12 bytes"
std::string Hertz(uint32_t rate);  // "75 Hz"

// A count and its noun, singular for one (and minus one): "1 event", "3 events", "-1 line".
std::string Count(long long count, std::string_view singular, std::string_view plural = {});

// The names are one edit apart: one letter added, dropped or changed, or two neighbours
// swapped. For "did you mean" in messages.
bool OneEditApart(std::string_view a, std::string_view b);

// The items separated by `separator`, the first `shown` of them and "and N more" for the rest:
// a list that stays one readable line however long it is.
std::string FirstFew(const std::vector<std::string>& items, size_t shown,
                     std::string_view separator = " ");

// Printable and OneLine, as the readers of scenario files quote them.
using sim::OneLine;
using sim::Printable;

// Registry data as a person wrote it: "text" for a value ending in one zero byte, else
// [0x01, 0x02].
std::string RegistryDataText(const std::vector<uint8_t>& bytes, bool is_text);

// Joins items into lines at most `width` wide, each starting with `lead` (continuation lines
// with as many spaces).
std::vector<std::string> Wrap(const std::string& lead, const std::vector<std::string>& items,
                              size_t width);

}  // namespace qormini::qorsim
