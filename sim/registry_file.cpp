/*
 * Turns the text of a registry file into an ordered list of edits, applies such edits to a list of
 * keys, and writes a list of keys back as REGEDIT4 text. Reading goes in stages: the bytes become
 * UTF-8, the text is split into lines, continued lines are joined, and each key or value line
 * becomes one RegistryEdit. A line that breaks a rule throws Refusal, which ReadRegistryFile turns
 * into a message with the file name and line number. The order of the edits matters, since a later
 * one can replace or delete what an earlier one set.
 */
#include "sim/registry_file.h"

#include <algorithm>
#include <cstdio>

#include "sim/escaped_text.h"

namespace qormini::sim {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// The first line of the files that the host's later editors save (as UTF-16).
constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";

// Why a line cannot be read; thrown inside the reader only, never out of it.
struct Refusal {
  uint32_t line;
  std::string why;
};

[[noreturn]] void Refuse(uint32_t line, std::string why) {
  throw Refusal{line, std::move(why)};
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The file's lines, without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A line end at the very end of the text adds no empty line, while blank lines in between are
  // kept, so that an index + 1 is the line number in the file.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `path` is `key` or a key below it.
bool IsAtOrBelow(std::string_view path, std::string_view key) {
  // A path shorter than the key fails the first comparison, so the character after the key is read
  // only when there is one. The backslash test keeps ROOT\ab from counting as below ROOT\a.
  return SameRegistryName(path.substr(0, key.size()), key) &&
         (path.size() == key.size() || path[key.size()] == '\\');
}

// A line without the comment that a ';' outside quotes starts (in a key line, after the ']').
std::string_view WithoutComment(std::string_view line) {
  line = Trim(line);
  // Starting at the ']' lets a key name contain ';' or a quote. Without a ']' the position is past
  // the end, the loop does not run, and the line goes back whole for SectionPath to refuse.
  size_t i = line.empty() || line.front() != '[' ? 0 : line.find(']');
  bool quoted = false;
  for (; i < line.size(); ++i) {
    // Skips the escaped character, so that \" does not end the quoted part and a ';' after it is
    // not taken for a comment.
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ';' && !quoted) {
      return Trim(line.substr(0, i));
    }
  }
  return line;
}

// Reads one logical line: a value line that ends with a backslash goes on in the next line,
// whose leading blanks are dropped.
std::string JoinContinued(const std::vector<std::string_view>& lines, size_t& i) {
  // The comment is removed before the test for a final backslash, so a continued line may carry
  // one. Key lines are left alone. `i` moves to the last line used, and the caller's loop goes on
  // after it: "hex:01,\" followed by "  02" gives "hex:01,02".
  std::string joined(WithoutComment(lines[i]));
  while (!joined.empty() && joined.back() == '\\' && joined.front() != '[' &&
         i + 1 < lines.size()) {
    joined.pop_back();
    joined += WithoutComment(lines[++i]);
  }
  return joined;
}

void AppendUtf8(std::string& out, uint32_t code) {
  // The ranges are those that fit in one to four bytes of UTF-8. Code 0xE9 takes two: 0xC0 | 3 and
  // 0x80 | 0x29, that is C3 A9.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 LE text (after its byte order mark) as UTF-8; a surrogate without its pair, a zero
// character or an odd byte at the end is refused on its line.
std::string Utf8FromUtf16(std::string_view bytes) {
  std::string text;
  uint32_t line = 1;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1])
                                                                      << 8);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Checked before unit(i), which reads two bytes.
    if (i + 1 == bytes.size()) Refuse(line, "the UTF-16 text ends in the middle of a character");
    uint32_t code = unit(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) < 0xE000) {
      // A high and a low half carry ten bits each above 0x10000: D83D DE00 gives 0x10000 + 0xF400
      // + 0x200 = 0x1F600. The extra step of 2 passes over the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      char why[64];
      std::snprintf(why, sizeof why, "UTF-16 code 0x%04X is half of a pair and cannot be converted",
                    code);
      Refuse(line, why);
    } else if (code == 0) {
      Refuse(line, "a zero character cannot be converted");
    }
    // Counted here because the text is not yet split into lines, and a refusal must still name the
    // right one.
    if (code == '\n') ++line;
    AppendUtf8(text, code);
  }
  return text;
}

// The text of the file as UTF-8: UTF-16 LE (with its byte order mark FF FE) converted, a UTF-8
// byte order mark dropped.
std::string DecodedText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf8FromUtf16(bytes.substr(2));
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    Refuse(1, "UTF-16 big-endian is not read; save the file as UTF-16 LE, UTF-8 or ANSI text");
  }
  // Text without any mark is passed on byte for byte, with no check of its encoding.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return std::string(bytes);
}

// The key path of a section line `[ROOT\sub\key]` or `[-ROOT\sub\key]`.
std::string SectionPath(std::string_view section, uint32_t line) {
  // Also refuses a lone "[", so the section has at least two characters when the brackets are cut
  // off.
  if (section.back() != ']') Refuse(line, "a key line ends with ']'");
  std::string_view path = section.substr(1, section.size() - 2);
  if (!path.empty() && path.front() == '-') path.remove_prefix(1);
  // Without a backslash the whole path is the root. An empty path is refused too, so a path
  // returned from here is never empty.
  std::string_view root = path.substr(0, path.find('\\'));
  if (!RootKeyFromName(root)) {
    Refuse(line, "unknown registry root \"" + OneLine(root) +
                     "\"; a key path starts with HKEY_LOCAL_MACHINE or HKEY_CURRENT_CONFIG");
  }
  return std::string(path);
}

// A quoted string at the start of `text`, with its \\ and \" escapes undone; `text` is left
// after the closing quote.
std::string QuotedString(std::string_view& text, uint32_t line, const char* what) {
  std::string value;
  // Starts behind the opening quote, which the caller has already seen.
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\') {
      if (i + 1 == text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) {
        Refuse(line, std::string(what) + ": a backslash in quotes is written \\\\, a quote \\\"");
      }
      c = text[++i];
    }
    value += c;
  }
  Refuse(line, std::string(what) + ": the closing quote is missing");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex digits, at most `max_digits` of them, as a number; anything else is refused.
uint32_t HexNumber(std::string_view digits, size_t max_digits, uint32_t line, const char* what) {
  // The callers allow at most 8 digits, so the value always fits in 32 bits.
  if (digits.empty() || digits.size() > max_digits) {
    Refuse(line, std::string(what) + " takes 1 to " + std::to_string(max_digits) +
                     " hexadecimal digits, not \"" + OneLine(digits) + "\"");
  }
  uint32_t value = 0;
  for (char c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) {
      Refuse(line, std::string(what) + ": \"" + OneLine(digits) + "\" is not hexadecimal");
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::vector<uint8_t> HexBytes(std::string_view list, uint32_t line) {
  std::vector<uint8_t> bytes;
  list = Trim(list);
  // An empty list is accepted and gives no bytes. An empty item between two commas is refused by
  // HexNumber.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    bytes.push_back(static_cast<uint8_t>(HexNumber(item, 2, line, "a hex: byte")));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    // Without this test a final comma would end the loop unnoticed, and a list cut short would
    // pass as complete.
    if (Trim(list).empty()) Refuse(line, "a hex: list ends with a comma");
  }
  return bytes;
}

std::vector<uint8_t> DwordBytes(std::string_view digits, uint32_t line) {
  digits = Trim(digits);
  if (digits.size() != 8) Refuse(line, "a dword: value takes exactly 8 hexadecimal digits");
  uint32_t value = HexNumber(digits, 8, line, "a dword: value");
  // Lowest byte first: dword:0000000a gives 0A 00 00 00.
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The data after '=': a string, hex:, dword: or '-' (delete the value).
void ReadData(std::string_view data, uint32_t line, RegistryEdit& edit) {
  // A quoted "-" is a string, since its first character is the quote; only the bare sign deletes.
  if (data == "-") {
    edit.kind = RegistryEdit::Kind::kDeleteValue;
  } else if (!data.empty() && data.front() == '"') {
    std::string text = QuotedString(data, line, "a string value");
    if (!Trim(data).empty()) Refuse(line, "nothing may follow a string value's closing quote");
    edit.data = RegistryData::FromText(text);
  } else if (data.substr(0, 4) == "hex:") {
    // The prefix must match exactly, colon and lower case included, so typed forms such as hex(2):
    // end in the refusal below.
    edit.data = RegistryData::FromBytes(HexBytes(data.substr(4), line));
  } else if (data.substr(0, 6) == "dword:") {
    edit.data = RegistryData::FromBytes(DwordBytes(data.substr(6), line));
  } else {
    Refuse(line, "a value is \"text\", hex:bytes, dword:number or - (to delete it), not \"" +
                     OneLine(data) + "\"");
  }
}

RegistryEdit ValueLine(std::string_view text, const std::string& key, uint32_t line) {
  // The key is empty before the first key line and again after a deleted key, so a value cannot
  // land in a key that was just removed.
  if (key.empty()) Refuse(line, "a value line needs a [key] line above it");
  // Starts as a set with empty data; ReadData fills in the data or changes the kind.
  RegistryEdit edit{RegistryEdit::Kind::kSetValue, line, key, "", {}};
  if (text.front() == '@') {
    // '@' stands for the key's default value, which is kept under the empty name.
    text.remove_prefix(1);
  } else if (text.front() == '"') {
    edit.name = QuotedString(text, line, "a value name");
  } else {
    Refuse(line, "a value line starts with \"Name\" or @");
  }
  text = Trim(text);
  if (text.empty() || text.front() != '=') Refuse(line, "'=' must follow the value's name");
  ReadData(Trim(text.substr(1)), line, edit);
  return edit;
}

RegistryFile ReadLines(const std::vector<std::string_view>& lines) {
  if (lines.empty() || (Trim(lines[0]) != kHeader && Trim(lines[0]) != kVersion5Header)) {
    Refuse(1, "not a registry file: its first line must be " + std::string(kHeader) + " or " +
                  std::string(kVersion5Header));
  }
  RegistryFile file;
  std::string key;  // the key that value lines set; empty after a deleted key
  for (size_t i = 1; i < lines.size(); ++i) {
    // Taken before JoinContinued advances `i`, so a refusal or an edit names the first line of a
    // continued value.
    uint32_t line = static_cast<uint32_t>(i + 1);
    std::string text = JoinContinued(lines, i);
    // Blank lines and lines with only a comment have become empty by now.
    if (text.empty() || text.front() == ';') continue;
    if (text.front() == '[') {
      std::string path = SectionPath(text, line);
      // SectionPath has accepted the text, so a second character exists.
      bool deleted = text[1] == '-';
      file.edits.push_back(
          {deleted ? RegistryEdit::Kind::kDeleteKey : RegistryEdit::Kind::kDeclareKey,
           line,
           path,
           "",
           {}});
      key = deleted ? "" : path;
    } else {
      file.edits.push_back(ValueLine(text, key, line));
    }
  }
  return file;
}

RegistryKeyValues* FindKey(std::vector<RegistryKeyValues>& keys, std::string_view path) {
  for (RegistryKeyValues& key : keys) {
    if (SameRegistryName(key.path, path)) return &key;
  }
  return nullptr;
}

RegistryKeyValues& DeclareKey(std::vector<RegistryKeyValues>& keys, const std::string& path) {
  if (RegistryKeyValues* key = FindKey(keys, path)) return *key;
  keys.push_back({path, {}});
  // The reference holds only until the list next grows or shrinks.
  return keys.back();
}

void EraseValues(std::vector<RegistryKeyValues>& keys, std::string_view path,
                 std::string_view name) {
  // Goes through the whole list, since the caller may pass one that holds the same path more than
  // once. A missing key or value is no error.
  for (RegistryKeyValues& key : keys) {
    if (!SameRegistryName(key.path, path)) continue;
    std::erase_if(key.values, [&](const RegistryKeyValues::Value& value) {
      return SameRegistryName(value.name, name);
    });
  }
}

void Apply(const RegistryEdit& edit, std::vector<RegistryKeyValues>& keys) {
  switch (edit.kind) {
    case RegistryEdit::Kind::kDeclareKey:
      DeclareKey(keys, edit.key);
      break;
    case RegistryEdit::Kind::kDeleteKey:
      // The keys below go as well, as each is an entry of its own in the flat list.
      std::erase_if(keys,
                    [&](const RegistryKeyValues& key) { return IsAtOrBelow(key.path, edit.key); });
      break;
    case RegistryEdit::Kind::kSetValue:
      // The old value is erased and the new one appended, so a value set again moves to the end of
      // its key and takes the new spelling of its name. If the path occurs twice, the value is
      // left only in the first.
      EraseValues(keys, edit.key, edit.name);
      DeclareKey(keys, edit.key).values.push_back({edit.name, edit.data});
      break;
    case RegistryEdit::Kind::kDeleteValue:
      EraseValues(keys, edit.key, edit.name);
      break;
  }
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Escapes exactly the two characters that QuotedString accepts after a backslash, so a written
    // string reads back the same.
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Text and one zero byte, with no other zero or control byte: written as a string.
bool IsText(const std::vector<uint8_t>& bytes) {
  // The empty test protects both back() and end() - 1. A single zero byte counts as the empty
  // string; a line break inside the text forces the hex form, which keeps the value on one line.
  return !bytes.empty() && bytes.back() == 0 &&
         std::all_of(bytes.begin(), bytes.end() - 1,
                     [](uint8_t b) { return b >= 0x20 && b != 0x7F; });
}

std::string DataText(const RegistryData& data) {
  if (IsText(data.bytes)) {
    return Quoted(
        std::string_view(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size() - 1));
  }
  std::string text = "hex:";
  for (size_t i = 0; i < data.bytes.size(); ++i) {
    // Room for a comma, two digits and the terminating zero. The bytes 0A FF become hex:0a,ff, and
    // no bytes at all become a bare hex:, which HexBytes reads back as empty.
    char byte[4];
    std::snprintf(byte, sizeof byte, "%s%02x", i ? "," : "", data.bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace

RegistryFileResult ReadRegistryFile(std::string_view text, std::string_view file_name) noexcept {
  RegistryFileResult result;
  try {
    // The inner handler reports refused lines. The outer one takes anything else, such as running
    // out of memory, even while the inner message is being built, because the function is
    // noexcept.
    try {
      result.file = ReadLines(Lines(DecodedText(text)));
    } catch (const Refusal& r) {
      result.error = std::string(file_name) + ":" + std::to_string(r.line) + ": " + r.why;
    }
  } catch (...) {
    result.file.reset();
    result.error = std::string(file_name) + ": cannot be read";
  }
  return result;
}

void ApplyRegistryFile(const RegistryFile& file, std::vector<RegistryKeyValues>& keys) {
  // Edits change the given list in place, in file order, so keys already there stay unless an edit
  // deletes them.
  for (const RegistryEdit& edit : file.edits) Apply(edit, keys);
}

std::string WriteRegistryFile(const std::vector<RegistryKeyValues>& keys) {
  std::string text = std::string(kHeader) + "\r\n";
  for (const RegistryKeyValues& key : keys) {
    text += "\r\n[" + key.path + "]\r\n";
    for (const RegistryKeyValues::Value& value : key.values) {
      // The empty name is written as '@', matching ValueLine. A key without values leaves just its
      // bracketed line, which declares it again on reading.
      text += (value.name.empty() ? "@" : Quoted(value.name)) + "=" + DataText(value.data) + "\r\n";
    }
  }
  return text + "\r\n";
}

}  // namespace qormini::sim
