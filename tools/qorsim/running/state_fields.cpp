/*
 * Turns a DeviceState into the flat array of named fields that traces and reports show.
 * StateFields expands the driver's field list, and each entry passes through AddUnlessHidden to
 * the FieldList overload for its type, which fills the next slot or slots. The header counts
 * kStateFieldCount from the same lists, so an overload must add exactly as many fields as
 * kFieldsShownOf gives for its type.
 */
#include "tools/qorsim/running/state_fields.h"

#include <algorithm>
#include <type_traits>

#include "driver/host/host_services.h"
#include "sim/registry.h"

namespace qormini::qorsim {
namespace {

// Fills the shown fields in order; one overload per kind of member.
class FieldList {
 public:
  explicit FieldList(std::array<StateField, kStateFieldCount>& fields) : fields_(fields) {}

  template <typename Number>
  requires std::is_integral_v<Number>
  void Add(const char* name, Shown shown, Number value) { Next(name, shown).values[0] = value; }
  void Add(const char* name, Shown shown, const ModeDescription& mode) {
    Group(name, shown, {mode.XResolution, mode.YResolution, mode.BitsPerPixel, mode.RefreshRate},
          4);
  }
  void Add(const char* name, Shown shown, const RefreshRegisters& shadow) {
    Group(name, shown, {shadow.Seq1A, shadow.Seq1B, shadow.Seq1E}, 3);
  }
  void Add(const char* name, Shown shown, const char (&text)[kTextFieldSize]) {
    StateField& field = Next(name, shown);
    std::string_view shown_text(text, BoundedLength(text, kTextFieldSize));
    field.length = static_cast<uint8_t>(shown_text.size());
    std::copy(shown_text.begin(), shown_text.end(), field.chars.begin());
  }
  // Each member becomes a field of its own under the member's name; the record's own name is
  // dropped.
  void Add(const char*, Shown shown, const CenteringCorrection& centering) {
#define QORMINI_ADD_MEMBER(member) Add(#member, shown, centering.member);
    QORMINI_CENTERING_CORRECTION_FIELDS(QORMINI_ADD_MEMBER)
#undef QORMINI_ADD_MEMBER
  }

 private:
  StateField& Next(const char* name, Shown shown) {
    StateField& field = fields_[next_++];
    field.name = name;
    field.shown = shown;
    return field;
  }
  // Values past `count` must stay zero, because StateField's == compares all four: a
  // RefreshRegisters group holds three and a zero.
  void Group(const char* name, Shown shown, std::array<int64_t, 4> values, uint8_t count) {
    StateField& field = Next(name, shown);
    field.values = values;
    field.count = count;
  }

  std::array<StateField, kStateFieldCount>& fields_;
  size_t next_ = 0;
};

// A hidden field is never handed to the list, which has no overload for working storage.
template <Shown kShown, typename Member>
void AddUnlessHidden(FieldList& list, const char* name, const Member& member) {
  // Decided at compile time: with a plain if, a hidden member without a matching Add would not
  // compile.
  if constexpr (kShown != Shown::kHidden) list.Add(name, kShown, member);
}

}  // namespace

// The view points into `s`, so it must not outlive it.
std::string_view ProductKeyPath(const DeviceState& s) {
  return {s.ProductKeyPath, BoundedLength(s.ProductKeyPath, kTextFieldSize)};
}

std::string ProductKeyWholePath(const DeviceState& s) {
  return sim::WholeKeyPath(sim::RootKeyName(kHkeyLocalMachine), ProductKeyPath(s));
}

std::array<StateField, kStateFieldCount> StateFields(const DeviceState& s) {
  std::array<StateField, kStateFieldCount> fields{};
  FieldList list(fields);
#define QORMINI_ADD_FIELD(field, shown) AddUnlessHidden<Shown::shown>(list, #field, s.field);
  QORMINI_DEVICE_STATE_FIELDS(QORMINI_ADD_FIELD)
#undef QORMINI_ADD_FIELD
  return fields;
}

}  // namespace qormini::qorsim
