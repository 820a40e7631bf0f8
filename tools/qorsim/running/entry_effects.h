// What a call did, in one sentence: the effect of each of the driver's entries, chosen by the
// entry that answered, and of the host's own code where the driver did not answer.
#pragma once

#include <string>

#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/running/scratch_machine.h"

namespace qormini::qorsim {

// The sentence for a call event ("" for an entry with nothing to say).
std::string EntryEffect(const EventRecord& record, const Machine& machine, ScratchMachine& scratch);

// Whether GetSaveAreaBank, asked for `offset` with the state `before`, records the bank it
// answers (it does not at the limit, where no whole bank is left).
bool RecordsSaveAreaBank(ScratchMachine& scratch, const DeviceState& before, uint32_t offset,
                         uint8_t answered_bank);

// "chip 0xA8 (family 2)".
std::string ChipName(uint8_t chip);

}  // namespace qormini::qorsim
