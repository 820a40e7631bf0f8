/*
 * Stores registry keys and values in vectors and answers open and query calls with result codes,
 * zero meaning success. Keys are found by a linear search over whole paths. Keys are only ever
 * appended, so a key's position stays fixed, and OpenKey can pack that position into a handle
 * together with the serial number of the open. QueryValue resolves the handle through KeyOfHandle,
 * which checks it against the record of opens before it touches a key.
 */
#include "sim/registry.h"

#include <cstring>

namespace qormini::sim {
namespace {

// Folds A to Z only, whatever the locale; bytes from 0x80 up compare exactly.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string FoldedRegistryName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = Lower(c);
  return folded;
}

namespace {

constexpr uint32_t kHkeyLocalMachine = 0x80000002;
constexpr uint32_t kHkeyCurrentConfig = 0x80000005;

// Whether `path` is `root` + '\' + `subkey`, compared without building the joined text.
bool PathIs(std::string_view path, std::string_view root, std::string_view subkey) {
  // The length test comes first and makes the later indexing valid: an 18-character root and the
  // subkey "A\B" need a path of exactly 22 characters.
  return path.size() == root.size() + 1 + subkey.size() &&
         SameRegistryName(path.substr(0, root.size()), root) && path[root.size()] == '\\' &&
         SameRegistryName(path.substr(root.size() + 1), subkey);
}

// A handle carries the serial number of the open that returned it and the key's position.
constexpr uint32_t kKeyBits = 16;
constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
constexpr size_t kOpensReserve = 4096;  // opens in one run before the record reallocates

}  // namespace

RegistryData RegistryData::FromText(std::string_view text) {
  RegistryData data;
  data.bytes.assign(text.begin(), text.end());
  data.bytes.push_back(0);
  data.type = kRegSz;
  return data;
}

RegistryData RegistryData::FromBytes(std::vector<uint8_t> bytes) {
  return RegistryData{std::move(bytes), kRegBinary};
}

std::optional<std::string_view> RegistryData::Text() const {
  // The final zero is required because the returned view leaves it out. The view points into
  // `bytes` and lasts only while they are unchanged.
  if (type != kRegSz || bytes.empty() || bytes.back() != 0) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
}

std::optional<uint32_t> RootKeyFromName(std::string_view name) {
  if (SameRegistryName(name, "HKEY_LOCAL_MACHINE")) return kHkeyLocalMachine;
  if (SameRegistryName(name, "HKEY_CURRENT_CONFIG")) return kHkeyCurrentConfig;
  return std::nullopt;
}

std::string WholeKeyPath(std::string_view root_name, std::string_view subkey) {
  std::string path;
  path.reserve(root_name.size() + 1 + subkey.size());
  return path.append(root_name).append(1, '\\').append(subkey);
}

const char* RootKeyName(uint32_t root) {
  switch (root) {
    case kHkeyLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case kHkeyCurrentConfig:
      return "HKEY_CURRENT_CONFIG";
    default:
      return "?";
  }
}

Registry::Registry() {
  opened_keys_.reserve(kOpensReserve);
}

RegistryKeyValues* Registry::FindKey(std::string_view path) {
  for (RegistryKeyValues& key : keys_) {
    if (SameRegistryName(key.path, path)) return &key;
  }
  return nullptr;
}

void Registry::DeclareKey(std::string_view path) {
  if (!FindKey(path)) keys_.push_back(RegistryKeyValues{std::string(path), {}});
}

void Registry::SetValue(std::string_view path, std::string_view name, RegistryData data) {
  DeclareKey(path);
  // Cannot be null, as the key was declared just above.
  RegistryKeyValues* key = FindKey(path);
  for (RegistryKeyValues::Value& value : key->values) {
    if (SameRegistryName(value.name, name)) {
      // Replacing keeps the value's place in the order and the spelling of its first name.
      value.data = std::move(data);
      return;
    }
  }
  key->values.push_back({std::string(name), std::move(data)});
}

uint32_t Registry::OpenKey(uint32_t root, std::string_view subkey, uint32_t* handle) {
  const char* root_name = RootKeyName(root);
  // The bound keeps position + 1 within the handle's low 16 bits.
  for (size_t i = 0; i < keys_.size() && i < kKeyMask; ++i) {
    if (PathIs(keys_[i].path, root_name, subkey)) {
      // Recorded before the handle is built, so the size is this open's serial, counted from 1.
      // The first open, finding the third key, returns 0x00010003.
      opened_keys_.push_back(static_cast<uint32_t>(i));
      *handle =
          static_cast<uint32_t>(opened_keys_.size() << kKeyBits) | static_cast<uint32_t>(i + 1);
      return 0;
    }
  }
  return kErrorFileNotFound;
}

const RegistryKeyValues* Registry::KeyOfHandle(uint32_t handle) const {
  // 0x00010003 splits into serial 1 and key 3; it is accepted only if the first open recorded
  // position 2.
  uint32_t key = handle & kKeyMask;
  uint32_t serial = handle >> kKeyBits;
  // Only a handle that an open returned: its serial names that open, and that open's key.
  if (serial == 0 || serial > opened_keys_.size() || opened_keys_[serial - 1] + 1 != key) {
    return nullptr;
  }
  return &keys_[key - 1];
}

uint32_t Registry::QueryValue(uint32_t handle, std::string_view name, uint32_t* type, uint8_t* data,
                              uint32_t* size) const {
  const RegistryKeyValues* key = KeyOfHandle(handle);
  if (!key) return kErrorInvalidHandle;
  for (const RegistryKeyValues::Value& value : key->values) {
    if (!SameRegistryName(value.name, name)) continue;
    const std::vector<uint8_t>& bytes = value.data.bytes;
    // `size` holds the buffer's capacity on entry and the value's length on success.
    if (bytes.size() > *size) return kErrorMoreData;  // writes nothing
    // An empty value copies nothing, so `data` is not touched.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    if (type) *type = value.data.type;
    return 0;
  }
  return kErrorFileNotFound;
}

}  // namespace qormini::sim
