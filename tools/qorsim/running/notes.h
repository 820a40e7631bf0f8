// Notes: what the driver read but could not use as its writer most likely meant. The driver
// reads its configuration leniently and silently; the notes say, for each registry value or
// setting, what the driver made of it. What it made of a value is found by running the driver's
// own conversions on the bytes it was given, never by a second copy of its rules.
//
// Kinds of notes:
//   value_too_long          a value exists but does not fit the driver's buffer: it counts as
//   absent centering_field         a field of a centering value does not read as written
//   centering_other_rate    no centering value for the mode's rate, but one at another rate
//   centering_base_elsewhere the sync is not at the base of the centering in force: not moved
//   centering_too_far       the vertical move is longer than the driver makes: not moved
//   override_not_hex        a refresh register override is not one or two hexadecimal digits
//   autoselect_not_number   "AutoSelect" does not read as a number, and so puts the override
//                           in force
//   override_above_ceiling  the override drives the monitor above its ceiling
//   linear_address_unused   "LinearAddress" present but not used, and why
//   never_read              a registry key or value of the scenario the driver never read
//   override_other_family   a refresh override of the other chip family, never read here
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/running/scratch_machine.h"

namespace qormini::qorsim {

class NoteTaker {
 public:
  explicit NoteTaker(const Scenario&) {}

  // The notes of an event that has just run; remembers the keys opened and values read.
  std::vector<Note> Take(const EventRecord& record, const Machine& machine);
  // The keys and values of the registry that no event read.
  std::vector<Note> Unread(const Machine& machine) const;

 private:
  std::string PathOf(uint32_t handle) const;

  ScratchMachine scratch_;
  std::map<uint32_t, std::string> key_paths_;           // handle -> whole path, as opened
  std::set<std::string> opened_;                        // whole paths, in lower case
  std::set<std::pair<std::string, std::string>> read_;  // (path, value name), in lower case
  // Values unread for a reason a note of their own gave: (path, value name), in lower case.
  std::set<std::pair<std::string, std::string>> explained_;
};

}  // namespace qormini::qorsim
