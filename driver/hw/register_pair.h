// Access to the sequencer and CRTC index/data pairs.
//
// Routines use the scoped forms, which read the index port when they are created and write the
// value back when they go out of scope, so the register selected before a call is selected
// again on every path out of it:
//
//   SequencerScope seq(d.io);               // in 0x3C4
//   uint8_t bank = seq.Read(kSeq15);         // out 0x3C4 0x15, in 0x3C5
//   seq.WriteBack(bank);                     // out 0x3C5: register 0x15 is still selected
//                                            // scope ends: out 0x3C4 <saved>
//
// Gates that stop a routine before any register access come before the scope, so that nothing
// is saved and put back around nothing.
#pragma once

#include "driver/hw/port_io.h"
#include "driver/hw/registers.h"

namespace qormini {

template <typename Index, uint16_t kIndexPort>
class RegisterPair {
 public:
  static constexpr uint16_t kDataPort = kIndexPort + 1;

  explicit RegisterPair(PortIo& io) : io_(io) {}

  // Selects the register and reads it.
  uint8_t Read(Index reg) {
    io_.OutByte(kIndexPort, Raw(reg));
    return io_.InByte(kDataPort);
  }
  // Selects the register and writes it.
  void Write(Index reg, uint8_t value) {
    io_.OutByte(kIndexPort, Raw(reg));
    io_.OutByte(kDataPort, value);
  }
  // Selects and writes the register in one 16-bit output.
  void WriteWord(Index reg, uint8_t value) {
    io_.OutWord(kIndexPort, static_cast<uint16_t>(value << 8 | Raw(reg)));
  }
  // Writes the register that the last access selected, without selecting it again.
  void WriteBack(uint8_t value) { io_.OutByte(kDataPort, value); }
  // Reads a register and writes it back with `clear` bits, which must be the register's own,
  // cleared and `set` bits set.
  template <uint8_t kIndex>
  uint8_t Update(Register<Index, kIndex> reg, typename Register<Index, kIndex>::Bits clear,
                 uint8_t set) {
    uint8_t value = static_cast<uint8_t>((Read(reg) & ~clear) | set);
    WriteBack(value);
    return value;
  }

 protected:
  static constexpr uint8_t Raw(Index reg) { return static_cast<uint8_t>(reg); }
  PortIo& io_;
};

// A register pair whose index is saved for the lifetime of the object: the index port reads
// back the register selected, and gets it written again at the end.
template <typename Index, uint16_t kIndexPort>
class IndexScope : public RegisterPair<Index, kIndexPort> {
 public:
  explicit IndexScope(PortIo& io)
      : RegisterPair<Index, kIndexPort>(io), saved_(io.InByte(kIndexPort)) {}
  ~IndexScope() { this->io_.OutByte(kIndexPort, saved_); }
  IndexScope(const IndexScope&) = delete;
  IndexScope& operator=(const IndexScope&) = delete;

 private:
  uint8_t saved_;
};

using SequencerScope = IndexScope<SeqIndex, kSeqIndexPort>;
using CrtcScope = IndexScope<CrtcIndex, kCrtcIndexPort>;

// Unscoped access, for the one place that deliberately leaves the sequencer index moved:
// initialisation.
using SequencerUnsaved = RegisterPair<SeqIndex, kSeqIndexPort>;

}  // namespace qormini
