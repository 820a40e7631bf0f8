/*
 * Runs an entry on the simulated host's registers: the id indexes a table of adapters generated
 * from EntryRoutines, so it must be below kCount.
 */
#include "driver/binding/native/boundary.h"

#include "driver/binding/boundary.h"

namespace qormini {

// AdaptEntry finds this overload through the type of its frame argument.
void SetCarry(Registers& regs, bool carry) {
  regs.carry = carry;
}

namespace {

using Adapter = void (*)(Device&, Registers&);

template <typename Binding>
void RunEntry(Device& d, Registers& regs) {
  AdaptEntry<Binding>(d, regs);
  // The previous handler runs after the routine and on the same registers, so the host gets back
  // what it leaves there.
  if constexpr (Binding::convention.carry == CarryOut::kHandedOn) {
    d.host.CallPortHandler(d.state.PreviousMiscOutputHandler, regs);
  }
}

template <typename List>
struct Adapters;

// One adapter per entry, in the order of EntryId.
template <typename... Bindings>
struct Adapters<EntryList<Bindings...>> {
  static constexpr Adapter rows[] = {RunEntry<Bindings>...};
};

}  // namespace

void CallEntry(Device& d, EntryId id, Registers& regs) {
  Adapters<EntryRoutines>::rows[static_cast<size_t>(id)](d, regs);
}

}  // namespace qormini
