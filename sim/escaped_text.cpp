/*
 * Copies text byte by byte through one shared loop, replacing each byte that the caller's
 * predicate rejects with a hex escape.
 */
#include "sim/escaped_text.h"

#include <cstdint>

namespace qormini::sim {
namespace {

// Each byte as itself where `kept` says so, else as \xNN.
template <typename Kept>
std::string Escaped(std::string_view bytes, Kept kept) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (kept(byte)) {
      out += c;
    } else {
      out += "\\x";
      // High digit first: byte 0x0A becomes \x0A. A backslash passes both predicates unchanged, so
      // escaped text cannot be reliably turned back.
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  return Escaped(bytes, [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}

std::string OneLine(std::string_view text) {
  return Escaped(text, [](uint8_t byte) { return byte >= 0x20 && byte != 0x7F; });
}

}  // namespace qormini::sim
