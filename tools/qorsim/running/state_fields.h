// The fields of DeviceState that traces and reports show, under their own names and in one
// order, so that the JSON trace and the report's "state:" lines cannot drift apart. Which fields
// are shown, in which order and how, is the driver's own list (device_state_fields.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/state/device_state.h"
#include "driver/state/device_state_fields.h"

namespace qormini::qorsim {

struct StateField {
  const char* name;
  Shown shown = Shown::kHex;
  uint8_t count = 1;  // values in a group field (CurrentMode: 4, RefreshShadow: 3)
  std::array<int64_t, 4> values{};
  // Text (ProductKeyPath), up to its first zero; held in the field rather than on the heap, as
  // the fields are taken before and after every event.
  std::array<char, kTextFieldSize> chars{};
  uint8_t length = 0;

  std::string_view text() const { return {chars.data(), length}; }
  bool operator==(const StateField& other) const {
    return count == other.count && values == other.values && text() == other.text();
  }
};

// The product key's path as the driver holds it, below HKEY_LOCAL_MACHINE, up to its first zero.
std::string_view ProductKeyPath(const DeviceState& s);
// The same with its root: "HKEY_LOCAL_MACHINE\Config\QOR\Graphics".
std::string ProductKeyWholePath(const DeviceState& s);

// How many shown fields a member of DeviceState makes: a record shown field by field makes one
// per field it has.
template <typename T>
inline constexpr size_t kFieldsShownOf = 1;
#define QORMINI_ONE_MORE(field) +1
template <>
inline constexpr size_t kFieldsShownOf<CenteringCorrection> =
    0 QORMINI_CENTERING_CORRECTION_FIELDS(QORMINI_ONE_MORE);
#undef QORMINI_ONE_MORE

#define QORMINI_COUNT_SHOWN(field, shown) \
  +(Shown::shown == Shown::kHidden ? 0 : kFieldsShownOf<decltype(DeviceState::field)>)
inline constexpr size_t kStateFieldCount = 0 QORMINI_DEVICE_STATE_FIELDS(QORMINI_COUNT_SHOWN);
#undef QORMINI_COUNT_SHOWN

// Every shown field, in the order they are shown. A fixed array, not a vector: the report and
// the trace take the fields of the state before and after every event.
std::array<StateField, kStateFieldCount> StateFields(const DeviceState& s);

}  // namespace qormini::qorsim
