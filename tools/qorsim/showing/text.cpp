/*
 * Turns numbers, counts, registry bytes and lists into short pieces of text for messages and
 * reports. The printf-style functions share one formatter that measures on the stack first, and
 * the size and rate helpers go through them, while hex digits are made by hand. Nothing is kept
 * between calls: a function either returns a new string or adds to the end of the caller's,
 * leaving what was there.
 */
#include "tools/qorsim/showing/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qormini::qorsim {

namespace {

// Formats once into a buffer on the stack, and again into the string only when the text is
// longer than the buffer.
void AppendFormatted(std::string& out, const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass needs a copy taken before it.
  va_copy(again, args);
  char buffer[128];
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  // The terminator needs a byte too, so 127 characters is the longest text that fits. An empty
  // result or a formatting error (negative length) appends nothing.
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(length));
  } else if (length > 0) {
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(length));
    // The extra one lets vsnprintf put its zero where the string keeps its own terminator.
    std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, again);
  }
  va_end(again);
}

}  // namespace

std::string Format(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  AppendFormatted(text, format, args);
  va_end(args);
  return text;
}

void AppendFormat(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(out, format, args);
  va_end(args);
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Eight digits hold any 32-bit value. They are produced lowest first and copied out backwards;
  // the do-while gives zero its one digit.
  char text[8];
  int length = 0;
  do {
    text[length++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value);
  out += "0x";
  out.append(static_cast<size_t>(std::max(digits - length, 0)), '0');
  while (length) out += text[--length];
}

std::string Byte(uint8_t value) {
  std::string text;
  AppendHex(text, value, 2);
  return text;
}

std::string Size(uint32_t bytes) {
  // Picks the largest unit that divides exactly: 0x180000 is no whole number of megabytes and
  // reads "1536 KB". Zero divides by everything, so it is excluded to read "0 bytes".
  if (bytes && bytes % 0x100000 == 0) return Format("%u MB", bytes / 0x100000);
  if (bytes && bytes % 0x400 == 0) return Format("%u KB", bytes / 0x400);
  return Format("%u bytes", bytes);
}

std::string Hertz(uint32_t rate) {
  return Format("%u Hz", rate);
}

std::string Count(long long count, std::string_view singular, std::string_view plural) {
  std::string text = std::to_string(count) + " ";
  if (count == 1 || count == -1) return text.append(singular);
  return plural.empty() ? text.append(singular).append("s") : text.append(plural);
}

// The names are one edit apart: one letter added, dropped, changed, or two neighbours swapped.
bool OneEditApart(std::string_view a, std::string_view b) {
  // With the shorter name in `a`, a dropped letter and an added one are the same case.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1 || a == b) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  // "mod" and "mode" first differ at 3, and what follows the extra letter must match the rest of
  // `a`.
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);
}

std::string FirstFew(const std::vector<std::string>& items, size_t shown,
                     std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < shown; ++i) {
    if (i) text += separator;
    text += items[i];
  }
  if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
  return text;
}

std::string RegistryDataText(const std::vector<uint8_t>& bytes, bool is_text) {
  if (is_text && !bytes.empty()) {
    // The last byte is left out as the terminator, so `is_text` must only be set for data that
    // ends in one.
    return "\"" + Printable({reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1}) + "\"";
  }
  std::string text = "[";
  for (size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + Byte(bytes[i]);
  return text + "]";
}

std::vector<std::string> Wrap(const std::string& lead, const std::vector<std::string>& items,
                              size_t width) {
  std::vector<std::string> lines;
  std::string line = lead;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i] + (i + 1 < items.size() ? "," : "");
    // The one is for the space before the item. A line holding only its lead takes the item
    // whatever its width, so an overlong item gets a line to itself and is never split.
    if (line.size() > lead.size() && line.size() + 1 + item.size() > width) {
      lines.push_back(line);
      line = std::string(lead.size(), ' ');
    }
    line += (line.size() > lead.size() || line.back() != ' ' ? " " : "") + item;
  }
  if (line.size() > lead.size()) lines.push_back(line);
  return lines;
}

}  // namespace qormini::qorsim
