// The host boundary of the build for this machine: the simulated host calls an entry by its id
// with its registers in a Registers record.
#pragma once

#include "driver/host/device.h"
#include "driver/host/entries.h"

namespace qormini {

// Runs an entry with the host's registers: reads its inputs from them and writes back its
// outputs and carry as the entry's convention says.
void CallEntry(Device& d, EntryId id, Registers& regs);

}  // namespace qormini
