// Registry files in the host registry editor's text format, read and written:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Config\Demo\Graphics]
//   "AutoSelect"="-1"
//   "A8,16,1024,768,75"="132,770,4,2,"
//   "Reg2B"=hex:31,32
//   "Old"=-
//
//   [-HKEY_LOCAL_MACHINE\Config\Stale]
//
// A string is stored as its bytes and one zero byte, `hex:` as exactly its bytes, `dword:` as
// four bytes, least significant first. `@` names a key's default value (the empty name). A line
// that ends with a backslash goes on in the next one; a ';' outside quotes starts a comment.
//
// The first line is REGEDIT4, or "Windows Registry Editor Version 5.00" as the host's later
// editors write it; a file saved as UTF-16 LE (byte order mark FF FE) is read as its UTF-8
// text, and a UTF-8 byte order mark is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/registry.h"

namespace qormini::sim {

// One change that a registry file makes, in the order of the file.
struct RegistryEdit {
  enum class Kind : uint8_t { kDeclareKey, kDeleteKey, kSetValue, kDeleteValue };
  Kind kind = Kind::kDeclareKey;
  uint32_t line = 0;
  std::string key;   // the whole path, ROOT\sub\key
  std::string name;  // a value's name; empty for the default value
  RegistryData data;
};

struct RegistryFile {
  std::vector<RegistryEdit> edits;
};

struct RegistryFileResult {
  std::optional<RegistryFile> file;
  std::string error;  // "file:line: why", one line, when the file cannot be read
};

// Reads a registry file from its text. Never throws.
RegistryFileResult ReadRegistryFile(std::string_view text, std::string_view file_name) noexcept;

// Applies the file's edits, in order, to a registry as a scenario declares it: keys and values
// are matched without regard to ASCII case, as the host matches them, and deleting a key
// deletes the keys below it too.
void ApplyRegistryFile(const RegistryFile& file, std::vector<RegistryKeyValues>& keys);

// The text of a registry file that declares `keys` and sets their values (CR LF line ends, as
// the host's editor writes them). A value whose bytes are text and one zero byte is written as
// a string, any other as hex.
std::string WriteRegistryFile(const std::vector<RegistryKeyValues>& keys);

}  // namespace qormini::sim
