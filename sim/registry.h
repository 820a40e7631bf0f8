// The simulated registry: keys by whole path (ROOT\sub\key) and values by name, both matched
// without regard to ASCII case. Keys are never closed and every handle stays valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qormini::sim {

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;

// Failure codes of the simulated host (any non-zero result is a failure to the driver).
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorMoreData = 234;

struct RegistryData {
  std::vector<uint8_t> bytes;
  uint32_t type = kRegBinary;

  static RegistryData FromText(std::string_view text);  // the text and one zero byte
  static RegistryData FromBytes(std::vector<uint8_t> bytes);

  // The text that FromText stored: a REG_SZ value's bytes but the last, which is zero. None for
  // any other data.
  std::optional<std::string_view> Text() const;

  bool operator==(const RegistryData&) const = default;
};

// Whether two key paths or value names are the same to the host: equal but for ASCII case.
bool SameRegistryName(std::string_view a, std::string_view b);
// The name in lower case, for keying sets and maps as the host matches names.
std::string FoldedRegistryName(std::string_view name);

// Root names: "HKEY_LOCAL_MACHINE" (0x80000002) and "HKEY_CURRENT_CONFIG" (0x80000005).
std::optional<uint32_t> RootKeyFromName(std::string_view name);
const char* RootKeyName(uint32_t root);
// A key's whole path from its root's name and the path below it: "ROOT\sub\key".
std::string WholeKeyPath(std::string_view root_name, std::string_view subkey);

// A key by its whole path (ROOT\sub\key) and its values in the order they were set: the
// registry's own keys, and the keys that a registry file or a scenario sets up (a key with no
// values is declared alone).
struct RegistryKeyValues {
  struct Value {
    std::string name;
    RegistryData data;

    bool operator==(const Value&) const = default;
  };
  std::string path;
  std::vector<Value> values;

  bool operator==(const RegistryKeyValues&) const = default;
};

class Registry {
 public:
  Registry();

  // Declares a key by its whole path; declaring a key declares none of its parents.
  void DeclareKey(std::string_view path);
  void SetValue(std::string_view path, std::string_view name, RegistryData data);

  // The host's calls; `subkey` is relative to `root`. Neither allocates.
  uint32_t OpenKey(uint32_t root, std::string_view subkey, uint32_t* handle);
  uint32_t QueryValue(uint32_t handle, std::string_view name, uint32_t* type, uint8_t* data,
                      uint32_t* size) const;

  const std::vector<RegistryKeyValues>& keys() const { return keys_; }

 private:
  RegistryKeyValues* FindKey(std::string_view path);
  const RegistryKeyValues* KeyOfHandle(uint32_t handle) const;

  std::vector<RegistryKeyValues> keys_;
  std::vector<uint32_t> opened_keys_;  // the key each open returned a handle for, by serial
};

}  // namespace qormini::sim
