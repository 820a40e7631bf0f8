/*
 * Puts logged port accesses and host calls into words for the report. DecodeAccesses writes a
 * fixed-width head for each access, then a description chosen by port. IndexTracker first scans
 * the whole log for index writes that end a use of a port pair, then must be given the accesses in
 * their logged order, because it remembers the index last read. AppendCall words a host call and
 * its result, and WroteRegister searches the same kind of log without building text.
 */
#include "tools/qorsim/showing/access_decoding.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver/hw/registers.h"
#include "sim/host.h"
#include "sim/registry.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

// Which index writes put an index back: a write of the index that was read last, after which
// the routine touches neither port of the pair until it reads the index again (or the call
// ends). The register each access reached the controller recorded.
class IndexTracker {
 public:
  // Marks the writes after which a pair is left alone. For in 0x3C4 -> 0x02, out 0x3C4 <- 0x15,
  // out 0x3C5, out 0x3C4 <- 0x02, the data access clears the first index write, while the second
  // is still open at the end and is marked. The sequencer and CRTC pairs are followed separately,
  // so using one does not end the other's sequence.
  explicit IndexTracker(const std::vector<sim::PortAccess>& io) : closes_(io.size(), false) {
    std::optional<size_t> open[2];  // the last index write of each pair not yet followed
    for (size_t i = 0; i < io.size(); ++i) {
      bool index_port = io[i].port == kSeqIndexPort || io[i].port == kCrtcIndexPort;
      bool data_port = io[i].port == kSeqDataPort || io[i].port == kCrtcDataPort;
      if (!index_port && !data_port) continue;
      size_t group = io[i].port == kSeqIndexPort || io[i].port == kSeqDataPort ? 0 : 1;
      if (index_port && io[i].access == sim::Access::kIn && open[group])
        closes_[*open[group]] = true;
      // A word output also writes the data, so like a data access it leaves nothing open.
      open[group] =
          index_port && io[i].access == sim::Access::kOut ? std::optional<size_t>(i) : std::nullopt;
    }
    for (const std::optional<size_t>& last : open) {
      if (last) closes_[*last] = true;
    }
  }

  void IndexAccess(const sim::PortAccess& a, size_t at, std::string& text) {
    bool seq = a.port == kSeqIndexPort;
    size_t group = seq ? 0 : 1;
    auto byte = static_cast<uint8_t>(a.value);
    const char* name = seq ? "sequencer" : "CRTC";
    if (a.access == sim::Access::kIn) {
      saved_[group] = byte;
      AppendFormat(text, "read the %s index", name);
      return;
    }
    // Both tests are needed: selecting the saved index again to reach its data is a real
    // selection, and a closing write of another index restores nothing. Word outputs are never
    // marked in closes_, so they go on to the next case.
    if (closes_[at] && saved_[group] == byte) {
      AppendFormat(text, "put the %s index back", name);
      return;
    }
    if (a.access == sim::Access::kOutWord) {
      text += "write ";
      AppendRegisterLabel(text, seq, byte);
      // The low byte is the index and the high byte the data: 0x0F15 writes 0x0F to register 0x15.
      AppendFormat(text, " = 0x%02X in one output", static_cast<uint8_t>(a.value >> 8));
      return;
    }
    text += "select ";
    AppendRegisterLabel(text, seq, byte);
  }

  void DataAccess(const sim::PortAccess& a, std::string& text) const {
    bool seq = a.port == kSeqDataPort;
    text += a.access == sim::Access::kIn ? "read " : "write ";
    // Takes the register from the log, since the index may have been selected before this log
    // begins.
    AppendRegisterLabel(text, seq, a.reached);
  }

 private:
  // The index last read from each pair; -1 equals no byte, so nothing counts as put back before a
  // read.
  int saved_[2] = {-1, -1};
  std::vector<bool> closes_;  // by access: an index write that ends a routine's use of the pair
};

// "out  0x3C4 <- 0x15", "in   0x3C5 -> 0x00", "outw 0x3C4 <- 0x0F15".
void AppendAccessHead(const sim::PortAccess& a, std::string& text) {
  bool word = a.access == sim::Access::kOutWord;
  bool in = a.access == sim::Access::kIn;
  text += word ? "outw " : in ? "in   " : "out  ";
  AppendHex(text, a.port, 3);
  text += in ? " -> " : " <- ";
  AppendHex(text, word ? a.value : static_cast<uint8_t>(a.value), word ? 4 : 2);
}

// What a host call gave back, after " -> ", where it gave anything.
void AppendCallResult(std::string& text, const sim::HostCall& call) {
  const uint32_t* r = call.returned.data();
  switch (call.op) {
    case sim::HostOp::kRegOpenKey:
      if (call.result) {
        AppendFormat(text, " -> not found (error %u)", call.result);
      } else {
        AppendFormat(text, " -> handle 0x%X", r[0]);
      }
      break;
    case sim::HostOp::kRegQueryValueEx:
      // Tested before the general error case, which would otherwise report a value that exists but
      // did not fit as not found.
      if (call.result == sim::kErrorMoreData) {
        AppendFormat(text, " -> too long (error %u)", call.result);
      } else if (call.result) {
        AppendFormat(text, " -> not found (error %u)", call.result);
      } else {
        AppendFormat(text, " -> found: %u bytes, ", r[1]);
        text += RegistryDataText({call.data.begin(), call.data.begin() + call.data_size},
                                 r[0] == sim::kRegSz);
      }
      break;
    case sim::HostOp::kMapPhysToLinear:
    case sim::HostOp::kAllocateDeviceCbArea:
    case sim::HostOp::kTakeoverVgaPort:
      AppendFormat(text, " -> 0x%X", r[0]);
      break;
    case sim::HostOp::kGetMiniDispatchTable:
      AppendFormat(text, " -> %u entries", r[0]);
      break;
    case sim::HostOp::kGetSpecialVmIds:
      AppendFormat(text, " -> 0x%X, 0x%X", r[0], r[1]);
      break;
    case sim::HostOp::kGetDisplayInfo:
      AppendFormat(text, " -> %ux%u, %u bpp, ceiling %u Hz", r[0], r[1], r[2], r[3]);
      break;
    default:
      break;
  }
}

}  // namespace

DecodedAccesses DecodeAccesses(const std::vector<sim::PortAccess>& io) {
  constexpr size_t kTypicalLength = 64;
  DecodedAccesses out;
  out.text_.reserve(io.size() * kTypicalLength);
  out.ends_.reserve(io.size());
  // The tracker's marks are by position in `io`, so IndexAccess must be given the same `i`.
  IndexTracker indexes(io);
  for (size_t i = 0; i < io.size(); ++i) {
    const sim::PortAccess& a = io[i];
    AppendAccessHead(a, out.text_);
    out.text_ += "   ";
    switch (a.port) {
      case kSeqIndexPort:
      case kCrtcIndexPort:
        indexes.IndexAccess(a, i, out.text_);
        break;
      case kSeqDataPort:
      case kCrtcDataPort:
        indexes.DataAccess(a, out.text_);
        break;
      case kMiscOutputReadPort:
        out.text_ += "read the miscellaneous output";
        break;
      default:
        out.text_ += "port outside the controller";
        break;
    }
    // Each access needs exactly one end, even for an unknown port, because operator[] starts an
    // access's words at the end before it.
    out.ends_.push_back(out.text_.size());
  }
  return out;
}

bool WroteRegister(const std::vector<sim::PortAccess>& io, bool seq, uint8_t index) {
  const uint16_t index_port = seq ? kSeqIndexPort : kCrtcIndexPort;
  const uint16_t data_port = seq ? kSeqDataPort : kCrtcDataPort;
  return std::any_of(io.begin(), io.end(), [&](const sim::PortAccess& a) {
    // A byte sent to the index port only selects a register; a word sent there also writes its
    // data, so it counts.
    bool writes = a.port == data_port ? a.access != sim::Access::kIn
                                      : a.port == index_port && a.access == sim::Access::kOutWord;
    return writes && a.reached == index;
  });
}

void AppendCall(std::string& text, const sim::HostCall& call) {
  text += sim::HostOpName(call.op);
  text += "(";
  for (uint8_t i = 0; i < call.arg_count; ++i) {
    if (i) text += ", ";
    const sim::HostArg& arg = call.args[i];
    if (arg.is_text) {
      text.append("\"").append(Printable(arg.Text())).append("\"");
    } else {
      AppendHex(text, arg.number, 1);
    }
  }
  text += ")";
  AppendCallResult(text, call);
}

}  // namespace qormini::qorsim
