// What an event changed: controller registers, the driver's state fields and the bytes of the
// VMs' register blocks, each as before -> after. The report and the JSON trace show the same
// list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/running/state_fields.h"

namespace qormini::qorsim {

struct ByteChange {
  uint8_t from;
  uint8_t to;
};

struct RegisterChange {
  bool seq;  // a sequencer register, else a CRTC register
  uint8_t index;
  ByteChange value;
};

struct FieldChange {
  StateField from;
  StateField to;
};

struct BlockByteChange {
  size_t offset;
  ByteChange value;
};

struct BlockChange {
  VmHandle vm;
  std::vector<BlockByteChange> bytes;  // by offset
};

struct EventChanges {
  std::vector<RegisterChange> registers;  // the sequencer's by index, then the CRTC's
  std::optional<ByteChange> misc;
  std::optional<ByteChange> seq_index;
  std::optional<ByteChange> crtc_index;
  std::vector<FieldChange> state;   // in the order of StateFields
  std::vector<BlockChange> blocks;  // the changed blocks, in the order the driver reached them

  bool empty() const {
    return registers.empty() && !misc && !seq_index && !crtc_index && state.empty() &&
           blocks.empty();
  }
};

EventChanges ChangesOf(const EventRecord& record);

}  // namespace qormini::qorsim
