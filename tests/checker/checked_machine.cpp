/*
 * Replays a scenario's events on a simulated machine and tests what each driver call did against a
 * fixed set of rules. Run turns an event into a Call, or applies it to the simulated hardware or
 * host and returns; RunCall takes snapshots, empties the logs and makes the call; Check then
 * compares snapshots, logs and the live machine and records violations. A WatchingHost between
 * driver and host notes what the host's log lacks. The order is fixed: snapshots and empty logs
 * before the call, checks before the next event, since both logs and the watcher hold one call
 * only.
 */
#include "tests/checker/checked_machine.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "sim/emulated_module.h"
#include "sim/ports.h"
#include "tests/checker/heap_counter.h"

namespace qormini::sim {
namespace {

// The block fills offsets 0 to 49. CheckBlocks compares kKeptBytes, so the 14 bytes from 50 to 63
// act as a guard area that shows writes past the end.
constexpr uint32_t kBlockSize = 50;
constexpr uint32_t kDisplayInfoSize = 74;  // the host's DISPLAYINFO record
constexpr uint32_t kKeptBytes = 64;        // what the simulated host keeps from the block offset on
constexpr uint8_t kCrtc11Protect = 0x80;   // CRTC 0x11 bit 7 locks CRTC 0x00 to 0x07

// Offsets of a VmRegisterBlock that hold no register.
constexpr uint8_t kUnusedBlockOffsets[] = {0,  1,  2,  3,  10, 11, 15, 16,
                                           17, 35, 36, 37, 38, 39, 40, 49};

// The longest result, "0xFFFFFFFF", has ten characters, so the buffer cannot cut it.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Describe(const Registers& r) {
  return "eax=" + Hex(r.eax) + " ebx=" + Hex(r.ebx) + " ecx=" + Hex(r.ecx) + " edx=" + Hex(r.edx) +
         " esi=" + Hex(r.esi) + " edi=" + Hex(r.edi) + " cf=" + (r.carry ? "1" : "0");
}

// ---- the register map -------------------------------------------------------------------------

bool SeqReadable(uint8_t reg) {
  // Register 0x1F is in the writable range but left out here, so a write to it passes and a read
  // is a fault.
  return reg >= 0x10 && reg <= 0x2D && reg != 0x1F;
}
bool SeqWritable(uint8_t reg) {
  return reg >= 0x10 && reg <= 0x2D;
}

// The list is the union of kCenteringCrtc, kKeptCrtc and kVgaModeCrtc below. A register added to
// one of those has to be added here too, or CheckPortAccesses reports the write that MayWrite
// allows.
bool CrtcWritable(uint8_t reg) {
  switch (reg) {
    case 0x04:
    case 0x05:
    case 0x07:
    case 0x10:
    case 0x11:
    case 0x30:
    case 0x31:
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x48:
    case 0x5A:
    case 0x5B:
      return true;
    default:
      return false;
  }
}
// 0x50 may be read but not written.
bool CrtcReadable(uint8_t reg) {
  return CrtcWritable(reg) || reg == 0x50;
}

// Serves two rules: the driver may not access these ports itself, and they are the ones it may
// register with the host.
bool IsRegisteredPort(uint16_t port) {
  for (uint16_t p : port::kVirtual) {
    if (p == port) return true;
  }
  return false;
}

// Data registers written in one call, found by following the selections of its log.
struct WrittenRegisters {
  std::array<bool, 256> seq{};
  std::array<bool, 256> crtc{};
};

// Collects which registers were written, not in what order or with what values. A data write
// before any selection has no known register and is passed over here; CheckPortAccesses reports
// it.
WrittenRegisters Written(const std::vector<PortAccess>& log) {
  WrittenRegisters written;
  int seq = -1, crtc = -1;
  for (const PortAccess& a : log) {
    // An input writes nothing and leaves the selection as it is.
    if (a.access == Access::kIn) continue;
    uint8_t low = static_cast<uint8_t>(a.value);
    if (a.port == port::kSeqIndex) seq = low;
    if (a.port == port::kCrtcIndex) crtc = low;
    // A word output to an index port selects and writes in one access, so the selection above must
    // be updated first: 0x0C15 to the sequencer index selects 0x15 and marks 0x15 as written.
    bool word = a.access == Access::kOutWord;
    if ((a.port == port::kSeqData || (word && a.port == port::kSeqIndex)) && seq >= 0) {
      written.seq[seq] = true;
    }
    if ((a.port == port::kCrtcData || (word && a.port == port::kCrtcIndex)) && crtc >= 0) {
      written.crtc[crtc] = true;
    }
  }
  return written;
}

// The registers that each entry's work writes; the register map allows more in total.
constexpr uint8_t kCenteringCrtc[] = {0x04, 0x05, 0x07, 0x10, 0x11, 0x40, 0x41};
// The bank registers 0x15 and 0x16 and the refresh registers 0x1A, 0x1B and 0x1E are left out, so
// restoring a VM's registers may not touch them.
constexpr uint8_t kKeptSeq[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x17, 0x18, 0x19,
                                0x1D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
                                0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D};
constexpr uint8_t kKeptCrtc[] = {0x30, 0x31, 0x40, 0x41, 0x42, 0x44, 0x45, 0x46, 0x47, 0x48};
constexpr uint8_t kBankSeq[] = {0x15, 0x16};
constexpr uint8_t kRefreshSeq[] = {0x1A, 0x1B, 0x1E};
constexpr uint8_t kApertureSeq[] = {0x13, 0x14, 0x1C, 0x1F};
constexpr uint8_t kVgaModeSeq[] = {0x20};
constexpr uint8_t kVgaModeCrtc[] = {0x5A, 0x5B};

// The array's length is deduced, so the lists above can grow without a count to keep in step.
template <size_t N>
bool In(const uint8_t (&list)[N], size_t reg) {
  for (uint8_t r : list) {
    if (r == reg) return true;
  }
  return false;
}

// Narrower than the register map: whether this entry may write this register. Initialisation is
// tested first because it runs inside the control procedure, which has no case below and may
// otherwise write nothing. The host's own code, with no entry, may write nothing either.
bool MayWrite(std::optional<EntryId> entry, bool initialisation, bool seq, size_t reg) {
  if (initialisation) return seq && In(kApertureSeq, reg);
  if (!entry) return false;
  switch (*entry) {
    case EntryId::kOnDisplayDriverRegistered:
    case EntryId::kAfterHiResMode:
      return !seq && In(kCenteringCrtc, reg);
    case EntryId::kRestoreVmRegisters:
      return seq ? In(kKeptSeq, reg) : (In(kCenteringCrtc, reg) || In(kKeptCrtc, reg));
    case EntryId::kSelectSaveAreaBank:
    case EntryId::kRestoreBank:
    case EntryId::kSelectLatchBank:
    case EntryId::kRestoreLatchBank:
      return seq && In(kBankSeq, reg);
    case EntryId::kBeforeVgaMode:
      return seq ? In(kVgaModeSeq, reg) : In(kVgaModeCrtc, reg);
    case EntryId::kPrepareModeTiming:
      return seq && In(kRefreshSeq, reg);
    // An entry that gets new register writes needs a case above, or each of them is reported.
    default:
      return false;
  }
}

}  // namespace

// Walks the log in order, keeping the selected register of each group, and tests each access
// against the register map. From `before` it needs only CRTC 0x11, whose protect bit decides
// whether the low CRTC registers are locked when the call begins.
void CheckPortAccesses(const std::vector<PortAccess>& log, const ControllerRegisters& before,
                       std::vector<Fault>& faults) {
  // -1: the register selected is the one the host left selected, which the driver cannot know.
  int seq_selected = -1;
  int crtc_selected = -1;
  // Follows the driver's own writes to 0x11, so that unlocking, writing a protected register and
  // locking again passes.
  uint8_t crtc11 = before.crtc[0x11];
  auto fault = [&faults](const char* rule, std::string detail) {
    faults.push_back({rule, std::move(detail)});
  };

  // Tests one read or write of the selected register. Byte accesses to the data ports and the high
  // byte of word outputs all come through here.
  auto data_access = [&](bool seq, bool write, uint8_t value, size_t i) {
    int selected = seq ? seq_selected : crtc_selected;
    const char* group = seq ? "sequencer" : "CRTC";
    // Without a selection there is no register to look up, so the remaining tests are skipped.
    if (selected < 0) {
      fault("port map", std::string(group) + " data access #" + std::to_string(i) +
                            " without a selection in this call");
      return;
    }
    uint8_t reg = static_cast<uint8_t>(selected);
    bool allowed = seq ? (write ? SeqWritable(reg) : SeqReadable(reg))
                       : (write ? CrtcWritable(reg) : CrtcReadable(reg));
    if (!allowed) {
      fault("port map", std::string(write ? "wrote " : "read ") + group + " register " + Hex(reg) +
                            " (access #" + std::to_string(i) + ")");
    }
    if (!seq && write) {
      // With 0x8C in CRTC 0x11, a write to 0x07 is a fault; after 0x0C has been written to 0x11,
      // the same write passes.
      if (reg <= 0x07 && (crtc11 & kCrtc11Protect)) {
        fault("port map", "wrote CRTC register " + Hex(reg) +
                              " while CRTC 0x11 bit 7 protects it (access #" + std::to_string(i) +
                              ")");
      }
      // Register 0x11 lies outside the protected range, so it can be written while the lock is on,
      // and the new value counts from the next access.
      if (reg == 0x11) crtc11 = value;
    }
  };

  for (size_t i = 0; i < log.size(); ++i) {
    const PortAccess& a = log[i];
    // Reads count here as well as writes. Moving on at once keeps the access from being reported a
    // second time below.
    if (IsRegisteredPort(a.port)) {
      fault("port map", "touched registered port " + Hex(a.port));
      continue;
    }
    // Only outputs stop here; an input from this port reaches the switch, which reports it as a
    // read of a port outside the map.
    if (a.port == port::kMiscOutputWrite && a.access != Access::kIn) {
      fault("port map", "wrote port 0x3C2");
      continue;
    }
    uint8_t low = static_cast<uint8_t>(a.value);
    switch (a.access) {
      // Besides the two data ports, the driver may read both index ports, which it needs to do to
      // put the index back later, and the misc output read port.
      case Access::kIn:
        if (a.port == port::kSeqData) {
          data_access(true, false, low, i);
        } else if (a.port == port::kCrtcData) {
          data_access(false, false, low, i);
        } else if (a.port != port::kSeqIndex && a.port != port::kCrtcIndex &&
                   a.port != port::kMiscOutputRead) {
          fault("port map", "read port " + Hex(a.port));
        }
        break;
      case Access::kOut:
        if (a.port == port::kSeqIndex) {
          seq_selected = low;
        } else if (a.port == port::kCrtcIndex) {
          crtc_selected = low;
        } else if (a.port == port::kSeqData) {
          data_access(true, true, low, i);
        } else if (a.port == port::kCrtcData) {
          data_access(false, true, low, i);
        } else {
          fault("port map", "wrote port " + Hex(a.port));
        }
        break;
      // The low byte selects and the high byte is written at once. The selection stays for later
      // byte accesses, just as after a byte output to the index port.
      case Access::kOutWord: {
        uint8_t high = static_cast<uint8_t>(a.value >> 8);
        if (a.port == port::kSeqIndex) {
          seq_selected = low;
          data_access(true, true, high, i);
        } else if (a.port == port::kCrtcIndex) {
          crtc_selected = low;
          data_access(false, true, high, i);
        } else {
          fault("port map", "word output to port " + Hex(a.port));
        }
        break;
      }
    }
  }
}

// ---- the host as the checks see it ---------------------------------------------------------

// Stands between the driver and the simulated host: forwards every service, and notes what the
// host log does not show (the size passed to a query, every register handed to the previous
// handler, the control blocks asked for). Fixed-size records: it must not allocate.
class CheckedMachine::WatchingHost final : public HostServices {
 public:
  // The counters keep counting past this limit while the arrays hold only the first eight records,
  // so a reader has to bound its index by both, as CheckBlocks does.
  static constexpr size_t kMaxRecords = 8;
  struct BlockRequest {
    VmHandle vm;
    uint32_t offset;
    uint32_t size;
  };

  // Keeps only a reference, so the simulated host must outlive this object.
  explicit WatchingHost(HostServices& host) : host_(host) {}

  // Has to run before each call. Old records stay in the arrays, but with the counters at zero
  // they are no longer counted.
  void Reset(bool scramble) {
    bad_query_size_ = std::nullopt;
    handler_calls_ = 0;
    block_requests_ = 0;
    scramble_ = scramble;
  }

  uint32_t _MapPhysToLinear(uint32_t physical, uint32_t size, uint32_t flags) override {
    return host_._MapPhysToLinear(physical, size, flags);
  }
  uint32_t _Allocate_Device_CB_Area(uint32_t size, uint32_t flags) override {
    return host_._Allocate_Device_CB_Area(size, flags);
  }
  uint32_t _RegOpenKey(RegistryKey root, const char* subkey, RegistryKey* handle) override {
    return host_._RegOpenKey(root, subkey, handle);
  }
  uint32_t _RegQueryValueEx(RegistryKey key, const char* name, uint32_t reserved, uint32_t* type,
                            uint8_t* data, uint32_t* size) override {
    // Noted before forwarding, because the size is an in-out argument of a registry query and may
    // hold another value afterwards. The first wrong size is kept.
    if (*size != RegistryValue::kCapacity && !bad_query_size_) bad_query_size_ = *size;
    return host_._RegQueryValueEx(key, name, reserved, type, data, size);
  }
  MiniDispatchTable VDD_Get_Mini_Dispatch_Table() override {
    return host_.VDD_Get_Mini_Dispatch_Table();
  }
  CodeAddress VDD_Takeover_VGA_Port(uint16_t port, CodeAddress handler) override {
    return host_.VDD_Takeover_VGA_Port(port, handler);
  }
  SpecialVmIds VDD_Get_Special_VM_IDs() override { return host_.VDD_Get_Special_VM_IDs(); }
  void VDD_Register_Virtual_Port(uint16_t port, uint8_t constant) override {
    host_.VDD_Register_Virtual_Port(port, constant);
  }
  void VDD_Get_DISPLAYINFO(DISPLAYINFO* record, uint32_t size) override {
    host_.VDD_Get_DISPLAYINFO(record, size);
  }
  void CallPortHandler(CodeAddress handler, Registers& regs) override {
    // Copied before the call, since the handler changes the registers in place.
    if (handler_calls_ < kMaxRecords) handler_in_[handler_calls_] = regs;
    host_.CallPortHandler(handler, regs);
    if (scramble_) {
      // A handler that answers: what it leaves must reach the host, not what went in.
      regs.eax ^= 0x00A5005A;
      regs.edx += 1;
      regs.carry = !regs.carry;
    }
    // Taken after the scrambling, so CheckTrap compares the driver's result with what the handler
    // appeared to leave.
    if (handler_calls_ < kMaxRecords) handler_out_[handler_calls_] = regs;
    ++handler_calls_;
  }
  uint8_t* ControlBlock(VmHandle vm, uint32_t offset, uint32_t size) override {
    if (block_requests_ < kMaxRecords) blocks_[block_requests_] = {vm, offset, size};
    ++block_requests_;
    return host_.ControlBlock(vm, offset, size);
  }

  std::optional<uint32_t> bad_query_size() const { return bad_query_size_; }
  size_t handler_calls() const { return handler_calls_; }
  const Registers& handler_in(size_t i) const { return handler_in_[i]; }
  const Registers& handler_out(size_t i) const { return handler_out_[i]; }
  size_t block_requests() const { return block_requests_; }
  const BlockRequest& block_request(size_t i) const { return blocks_[i]; }

 private:
  HostServices& host_;
  std::optional<uint32_t> bad_query_size_;
  size_t handler_calls_ = 0;
  std::array<Registers, kMaxRecords> handler_in_{};
  std::array<Registers, kMaxRecords> handler_out_{};
  size_t block_requests_ = 0;
  std::array<BlockRequest, kMaxRecords> blocks_{};
  bool scramble_ = false;
};

// Everything one call needs for its checks: what it was, what it found and what it left.
struct CheckedMachine::Call {
  // Decides which of the control, slot and trap fields below have a meaning; the others keep their
  // defaults.
  enum class Kind { kControl, kSlot, kTrap } kind;
  // The event's position in the scenario, which goes into each violation.
  size_t index = 0;
  uint32_t message = 0;  // control
  uint32_t slot = 0;     // slot
  bool output = false;   // trap
  VmHandle vm = 0;       // trap
  uint8_t al = 0;        // trap

  std::optional<EntryId> entry;  // empty: the host's own default code ran
  bool initialisation = false;   // DeviceInit runs
  Registers in;
  Registers out;

  ControllerRegisters before;
  // One copy for each distinct VM, in the order of DistinctVms; CheckBlocks relies on the same
  // order when it pairs the copies with the VMs.
  std::vector<std::vector<uint8_t>> blocks_before;
  DeviceState state_before;
  size_t allocations = 0;
  std::string fault;  // why the emulated processor stopped, when it did
};

namespace {

// ---- the host services each caller may use ----------------------------------------------------

// Who calls a service: initialisation (DeviceInit), the mode set (PrepareModeTiming), the trap,
// or any other entry (the host's own code included).
enum Caller : uint8_t { kInit, kModeSet, kTrap, kOther, kCallers };

// Initialisation goes first because its entry is the control procedure, which would otherwise
// count as kOther. An empty entry equals none of the ids and ends as kOther too.
Caller CallerOf(bool initialisation, std::optional<EntryId> entry) {
  if (initialisation) return kInit;
  if (entry == EntryId::kPrepareModeTiming) return kModeSet;
  if (entry == EntryId::kMiscOutputTrap) return kTrap;
  return kOther;
}

std::string WhereCalled(Caller caller, std::optional<EntryId> entry) {
  switch (caller) {
    case kInit:
      return "during initialisation";
    case kModeSet:
      return "in a mode set";
    case kTrap:
      return "in the trap";
    default:
      return std::string("called by ") + (entry ? EntryName(*entry) : "the host's own entry");
  }
}

std::string Times(size_t n) {
  return std::to_string(n) + (n == 1 ? " time" : " times");
}

// How often one caller may use a service in one call; `opens`: when the caller uses any
// service, this one comes first.
struct Allowance {
  // Both bounds are inclusive and tested for a single call: least 1 makes a missing use a fault,
  // and most 0 forbids the service.
  uint8_t least = 0;
  uint8_t most = 0;
  bool opens = false;
};
// kAny is limited by its type rather than open-ended: a 256th use within one call would be
// reported.
constexpr Allowance kNever{}, kOnce{0, 1}, kOnceFirst{0, 1, true}, kExactlyOnce{1, 1}, kAny{0, 255},
    kFiveTimes{0, 5};

// What is wrong with the arguments a caller passed to a service; empty when nothing is.
using ArgumentCheck = std::string (*)(const HostCall& call, Caller caller, const DeviceState& s);

// Both callers that may open keys may open the product key; the display settings key is for
// initialisation alone. The state passed in is the one after the call, so the path is compared
// with what initialisation left there.
std::string KeyOpened(const HostCall& call, Caller caller, const DeviceState& s) {
  std::string_view root = call.args[0].Text(), path = call.args[1].Text();
  bool product = root == "HKEY_LOCAL_MACHINE" && path == s.ProductKeyPath;
  bool settings = caller == kInit && root == "HKEY_CURRENT_CONFIG" && path == "Display\\Settings";
  return product || settings ? "" : "opened " + std::string(root) + "\\" + std::string(path);
}

// Initialisation reads the product and the aperture; a mode set reads the refresh overrides of
// the chip's family and the mode's centering value.
std::string ValueQueried(const HostCall& call, Caller caller, const DeviceState& s) {
  std::string_view name = call.args[0].Text();
  bool allowed = false;
  if (caller == kInit) {
    allowed = name == "svga_product" || name == "LinearAddress";
  } else {
    // A chip id of 0xA8, for example, allows Reg2A, Reg2B and Reg2E but makes a query for Reg1A a
    // fault; for an id outside these four it is the other way round.
    bool family2 = s.ChipId == 0x98 || s.ChipId == 0xA0 || s.ChipId == 0xA8 || s.ChipId == 0xB0;
    allowed = name == "AutoSelect" || name == s.CenteringValueName ||
              (family2 ? (name == "Reg2A" || name == "Reg2B" || name == "Reg2E")
                       : (name == "Reg1A" || name == "Reg1B"));
  }
  // No entry name is needed: this check runs only for callers whose allowance is above zero, which
  // are initialisation and the mode set, and WhereCalled has fixed wording for both.
  return allowed ? "" : "queried " + std::string(name) + " " + WhereCalled(caller, std::nullopt);
}

std::string PortRegistered(const HostCall& call, Caller, const DeviceState&) {
  return IsRegisteredPort(static_cast<uint16_t>(call.args[0].number))
             ? ""
             : "registered port " + Hex(call.args[0].number);
}

std::string DisplayInfoSize(const HostCall& call, Caller, const DeviceState&) {
  return call.args[0].number == kDisplayInfoSize
             ? ""
             : "VDD_Get_DISPLAYINFO with size " + std::to_string(call.args[0].number);
}

// One row per host service: how often each caller may use it, and what its arguments must be.
struct ServiceRow {
  // Must match the row's position, since RowIndex uses the op itself as the index into the table.
  HostOp op;
  Allowance allowed[kCallers];  // by Caller
  ArgumentCheck arguments;      // null: any arguments
};

// clang-format off
constexpr ServiceRow kServices[] = {
    //                                initialisation mode set    trap          other
    {HostOp::kMapPhysToLinear,      {kOnceFirst,     kNever,     kNever,       kNever}, nullptr},
    {HostOp::kAllocateDeviceCbArea, {kOnce,          kNever,     kNever,       kNever}, nullptr},
    {HostOp::kRegOpenKey,           {kAny,           kOnce,      kNever,       kNever}, KeyOpened},
    {HostOp::kRegQueryValueEx,      {kAny,           kAny,       kNever,       kNever}, ValueQueried},
    {HostOp::kGetMiniDispatchTable, {kOnce,          kNever,     kNever,       kNever}, nullptr},
    {HostOp::kTakeoverVgaPort,      {kOnce,          kNever,     kNever,       kNever}, nullptr},
    {HostOp::kGetSpecialVmIds,      {kOnce,          kNever,     kNever,       kNever}, nullptr},
    {HostOp::kRegisterVirtualPort,  {kFiveTimes,     kNever,     kNever,       kNever}, PortRegistered},
    {HostOp::kGetDisplayInfo,       {kNever,         kOnceFirst, kNever,       kNever}, DisplayInfoSize},
    {HostOp::kPreviousHandler,      {kNever,         kNever,     kExactlyOnce, kNever}, nullptr},
};
// clang-format on

constexpr bool OneRowPerServiceInOrder() {
  for (size_t i = 0; i < std::size(kServices); ++i) {
    if (static_cast<size_t>(kServices[i].op) != i) return false;
  }
  // The length is derived from kPreviousHandler, so that has to stay the last HostOp for the test
  // to cover each of them.
  return std::size(kServices) == static_cast<size_t>(HostOp::kPreviousHandler) + 1;
}
// Breaks the build when a row is missing or out of place, instead of letting a service be judged
// by another one's allowances.
static_assert(OneRowPerServiceInOrder(), "kServices has one row per HostOp, in its order");

size_t RowIndex(HostOp op) {
  return static_cast<size_t>(op);
}

// The configuration may name the same handle more than once; without this, one changed block would
// be reported once for each mention. The order of first appearance is kept.
std::vector<VmHandle> DistinctVms(const HostConfig& config) {
  std::vector<VmHandle> vms;
  for (VmHandle vm : config.vms) {
    bool seen = false;
    for (VmHandle v : vms) seen = seen || v == vm;
    if (!seen) vms.push_back(vm);
  }
  return vms;
}

// Looks for the terminator inside the field only, so an unterminated text is found without reading
// past its end.
bool Terminated(const char* text, size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

}  // namespace

// Watched() reads options_, so options_ has to be initialised before machine_. That depends on the
// order of declaration in the class, not on the order of this list.
CheckedMachine::CheckedMachine(const Scenario& scenario, CheckOptions options)
    : scenario_(scenario), options_(options), machine_(scenario_, Watched()) {}

// Wraps the native or the emulated module's factory so that the module receives the watcher in
// place of the host. The factory keeps `this`, so the object must stay where it is while the
// factory can still run, and running it again replaces the watcher.
ModuleFactory CheckedMachine::Watched() {
  ModuleFactory build = options_.emulated ? I386ModuleFactory() : NativeModuleFactory();
  return [this, build](PortIo& io, HostServices& host) {
    watcher_ = std::make_unique<WatchingHost>(host);
    return build(io, *watcher_);
  };
}

// Defined here because WatchingHost is complete only in this file, and destroying the pointer to
// it needs the complete type.
CheckedMachine::~CheckedMachine() = default;

// Stops after the first event that breaks a rule, so the violations it collects come from one
// event. Once there are violations, calling it again runs nothing.
void CheckedMachine::RunAll() {
  for (size_t i = 0; i < scenario_.events.size() && violations_.empty(); ++i) {
    Run(scenario_.events[i], i);
  }
}

void CheckedMachine::Run(const Event& event, size_t index) {
  const VmHandle system_vm = machine_.host().config().system_vm;
  Call call{};
  call.index = index;
  if (const auto* e = std::get_if<ControlEvent>(&event)) {
    call.kind = Call::Kind::kControl;
    call.message = e->message;
    // For a control message these registers are the reference for CheckRegisters; RunCall hands
    // over only the message and EBX.
    call.in = {.eax = e->message, .ebx = e->ebx.value_or(system_vm), .carry = true};
  } else if (const auto* e = std::get_if<SlotEvent>(&event)) {
    call.kind = Call::Kind::kSlot;
    call.slot = e->slot;
    call.in = e->regs;
  } else if (const auto* e = std::get_if<TrapEvent>(&event)) {
    call.kind = Call::Kind::kTrap;
    call.output = e->output;
    call.vm = e->vm.value_or(system_vm);
    call.al = e->al;
    // ECX bit 2 tells the trap handler an output (4) from an input (0).
    call.in = {.eax = e->al, .ebx = call.vm, .ecx = e->output ? 4u : 0u, .carry = true};
    if (options_.hostile_trap_registers) {
      // Fills what carries no meaning for the trap with noise derived from the event's index, so a
      // replay gives the same values. For index 0 and AL 0x67 the noise 0x7F4A7C15 makes EAX
      // 0x7F4A7C67 and, for an output, ECX 0x0FE94F84: AL and bit 2 survive, and EBX keeps the VM.
      uint32_t noise = static_cast<uint32_t>(index * 0x9E3779B9u + 0x7F4A7C15u);
      call.in.eax |= noise & 0xFFFFFF00u;
      call.in.ecx |= (noise >> 3) & 0xFFFFFFF0u & ~4u;
      call.in.edx = noise ^ 0x13579BDF;
      call.in.esi = ~noise;
      call.in.edi = noise * 3;
    }
  } else if (const auto* e = std::get_if<PokeEvent>(&event)) {
    // This and the two event kinds below change the surroundings without calling the driver. They
    // return before the checks and are not counted, and the next call's snapshot already includes
    // their effect.
    ApplyPoke(*e, machine_.controller().regs());
    return;
  } else if (const auto* e = std::get_if<DisplayInfoEvent>(&event)) {
    ApplyDisplayInfo(*e, machine_.host().config().display);
    return;
  } else if (const auto* e = std::get_if<RegistryEvent>(&event)) {
    ApplyRegistry(e->keys, machine_.host().registry());
    return;
  }
  RunCall(call);
  Check(call);
  ++calls_;
  // The element after the last entry counts the calls that ran the host's own code.
  ++by_entry_[call.entry ? static_cast<size_t>(*call.entry) : kEntryCount];
}

// Snapshots, clears, then calls. The results stay in `call`, in the logs and in the watcher until
// Check reads them.
void CheckedMachine::RunCall(Call& call) {
  const HostConfig& config = machine_.host().config();
  call.before = machine_.controller().regs();
  for (VmHandle vm : DistinctVms(config)) {
    call.blocks_before.push_back(
        machine_.host().ControlBlockBytes(vm, config.cb_offset, kKeptBytes));
  }
  call.state_before = machine_.state();

  CodeAddress address = 0;
  switch (call.kind) {
    case Call::Kind::kControl:
      address = machine_.module().Descriptor().ControlProcedure;
      break;
    case Call::Kind::kSlot:
      address = machine_.host().SlotEntry(call.slot);
      break;
    case Call::Kind::kTrap:
      address = machine_.host().PortHandler(port::kMiscOutputWrite);
      break;
  }
  // The module says which entry lies there: each build places its entries at its own addresses.
  call.entry = machine_.module().EntryAt(address);
  // Only these two messages start initialisation, and only while the driver is not yet
  // initialised, so the state from before the call decides. The same message sent to an
  // initialised driver is checked as a plain control message.
  call.initialisation = call.kind == Call::Kind::kControl && !call.state_before.Initialised &&
                        (call.message == 1 || call.message == 27);

  machine_.controller().ClearLog();
  machine_.host().ClearLog();
  // The option for noisy trap registers also makes the previous handler change its registers, so
  // both directions of the hand-over are tested.
  watcher_->Reset(options_.hostile_trap_registers);
  // The trap's module call works on this copy in place. It is also the result when emulation stops
  // early, or when the host's own trap handler runs and returns no registers.
  call.out = call.in;
  try {
    // Opened as late as possible, so that the snapshots above do not count as the driver's
    // allocations.
    HeapWindow heap;
    if (call.kind == Call::Kind::kSlot) {
      call.out = machine_.host().CallSlot(call.slot, call.in);
    } else if (call.kind == Call::Kind::kControl) {
      call.out = machine_.host().SendControlMessage(call.message, call.in.ebx);
    } else if (call.entry) {
      machine_.module().Call(address,
                             call.out);  // the host enters its trap handler with these registers
    } else {
      machine_.host().TrapMiscOutput(call.vm, call.output, call.al);  // the host's own handler
    }
    // Runs after the driver's entry and before the checks, so they judge what it did to the device
    // as if the call had done it. It applies to native modules only.
    if (injected_ && call.entry && !options_.emulated) injected_(machine_.device());
    // An emulated call always reports zero, so CheckHeap has an effect for native modules only.
    call.allocations = options_.emulated ? 0 : heap.Allocations();
  } catch (const EmulationFault& fault) {
    // The call counts as made: Check reports the reason first and still applies the other rules to
    // the machine as it was left.
    call.fault = fault.what();
  }
}

// What the checks share for one call. It holds references only, so it must not outlive the Check
// that made it.
struct CheckedMachine::Context {
  const Call& call;
  std::vector<Fault>& faults;
};

void CheckedMachine::CheckIndexPorts(const Context& c) {
  const Call& call = c.call;
  const ControllerRegisters& after = machine_.controller().regs();
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  if (after.crtc_index != call.before.crtc_index) {
    fault("index ports",
          "CRTC index " + Hex(call.before.crtc_index) + " became " + Hex(after.crtc_index));
  }
  if (after.seq_index != call.before.seq_index) {
    // Initialisation may leave the sequencer index at one of three registers; any other call must
    // put it back. The CRTC index has no such exception, even during initialisation.
    bool init_leaves_it =
        call.initialisation &&
        (after.seq_index == 0x19 || after.seq_index == 0x13 || after.seq_index == 0x1F);
    if (!init_leaves_it) {
      fault("index ports",
            "sequencer index " + Hex(call.before.seq_index) + " became " + Hex(after.seq_index));
    }
  }
}

// Tests in two steps: CheckPortAccesses applies the map that holds for the whole driver, then
// MayWrite the shorter list of the entry that ran. If kBeforeVgaMode writes sequencer 0x15, the
// map allows it but the entry's list, which has only 0x20, does not.
void CheckedMachine::CheckPortMap(const Context& c) {
  const Call& call = c.call;
  const std::vector<PortAccess>& io = machine_.controller().log();
  const std::optional<EntryId> entry = c.call.entry;
  auto is = [&c](EntryId id) { return c.call.entry && *c.call.entry == id; };
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  std::vector<Fault>& faults = c.faults;
  CheckPortAccesses(io, call.before, faults);
  WrittenRegisters written = Written(io);
  // Works from the set of written registers, so a register written several times in a call gives
  // one fault for the entry.
  for (size_t reg = 0; reg < 256; ++reg) {
    for (bool seq : {true, false}) {
      if ((seq ? written.seq[reg] : written.crtc[reg]) &&
          !MayWrite(entry, call.initialisation, seq, reg)) {
        fault("port map", std::string(entry ? EntryName(*entry) : "the host's own entry") +
                              " wrote " + (seq ? "sequencer" : "CRTC") + " register " +
                              Hex(static_cast<uint32_t>(reg)));
      }
    }
  }
  // These entries may not even select or read a register, which the test of writes above would not
  // notice. Initialisation is the exception for the control procedure, and the host's own code
  // counts as needing no ports.
  bool touches_ports = call.initialisation ||
                       (entry && !is(EntryId::kControlProcedure) && !is(EntryId::kMiscOutputTrap) &&
                        !is(EntryId::kNoOpEntry) && !is(EntryId::kDeclineEntry) &&
                        !is(EntryId::kCrtcReadHook) && !is(EntryId::kCrtcWriteHook) &&
                        !is(EntryId::kGetVideoMemorySize) && !is(EntryId::kGetBankGeometry) &&
                        !is(EntryId::kGetChipId) && !is(EntryId::kBeforeHiResMode) &&
                        !is(EntryId::kOnDisplayDriverDisabling) && !is(EntryId::kGetSaveAreaBank));
  if (!touches_ports && !io.empty()) {
    fault("port map", std::to_string(io.size()) + " port accesses by an entry that needs none");
  }
}

void CheckedMachine::CheckCrtc11(const Context& c) {
  const Call& call = c.call;
  const ControllerRegisters& after = machine_.controller().regs();
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  // Compares only the start and the end of the call, so an entry may unlock the low CRTC registers
  // in between, provided it puts the old value back.
  if (after.crtc[0x11] != call.before.crtc[0x11]) {
    fault("crtc 0x11", Hex(call.before.crtc[0x11]) + " became " + Hex(after.crtc[0x11]));
  }
}

// A VM's block may change only in that VM's own save or trap. The rules read the bytes before and
// after, and the last loop checks which part of a block the driver asked the host for.
void CheckedMachine::CheckBlocks(const Context& c) {
  const Call& call = c.call;
  const DeviceState& s = machine_.state();
  const HostConfig& config = machine_.host().config();
  auto is = [&c](EntryId id) { return c.call.entry && *c.call.entry == id; };
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  std::vector<VmHandle> vms = DistinctVms(config);
  for (size_t v = 0; v < vms.size(); ++v) {
    const std::vector<uint8_t>& was = call.blocks_before[v];
    std::vector<uint8_t> now =
        machine_.host().ControlBlockBytes(vms[v], config.cb_offset, kKeptBytes);
    // An unchanged block needs no further test, so storing a value that was already there passes
    // in any call.
    if (was == now) continue;
    const std::string vm = "VM " + Hex(vms[v]);
    for (uint32_t i = kBlockSize; i < kKeptBytes; ++i) {
      if (was[i] != now[i])
        fault("vm blocks", vm + ": byte " + std::to_string(i) + " past the block");
    }
    for (uint8_t i : kUnusedBlockOffsets) {
      if (was[i] != now[i]) fault("vm blocks", vm + ": unused offset " + std::to_string(i));
    }
    // Slot 5 saves for every VM but the second special one.
    bool save_for_vm = call.in.ebx == vms[v] &&
                       (is(EntryId::kSaveVmRegisters) ||
                        (is(EntryId::kAfterVgaMode) && vms[v] != call.state_before.SpecialVm2));
    bool trap_from_vm = is(EntryId::kMiscOutputTrap) && call.vm == vms[v];
    if (trap_from_vm) {
      // Only offset 4 may change in a trap, and only for an output; it must then hold the AL that
      // was trapped.
      for (uint32_t i = 0; i < kBlockSize; ++i) {
        if (i != 4 && was[i] != now[i]) {
          fault("vm blocks", vm + ": the trap changed offset " + std::to_string(i));
        }
      }
      if (!call.output) fault("vm blocks", vm + ": an input trap changed the block");
      if (now[4] != call.al) {
        fault("vm blocks", vm + ": the trap stored " + Hex(now[4]) + ", not AL " + Hex(call.al));
      }
    } else if (!save_for_vm) {
      fault("vm blocks", vm + " changed by a call that is neither its save nor its trap");
    }
  }
  // Bounded twice, because the counter runs on after the records are full.
  for (size_t i = 0; i < watcher_->block_requests() && i < WatchingHost::kMaxRecords; ++i) {
    const WatchingHost::BlockRequest& r = watcher_->block_request(i);
    bool allowed_entry = is(EntryId::kSaveVmRegisters) || is(EntryId::kRestoreVmRegisters) ||
                         is(EntryId::kAfterVgaMode) || is(EntryId::kMiscOutputTrap);
    // The subtractions stand in for offset + size, which could wrap, and are valid only because
    // the two tests before them exclude a negative result. At 4 bytes into the block a size of 1
    // passes (4 <= 49); at 32 bytes in, a size of 50 does not (32 > 0).
    bool inside = r.offset >= s.VmBlockOffset && r.size <= kBlockSize &&
                  r.offset - s.VmBlockOffset <= kBlockSize - r.size;
    if (!allowed_entry || !inside) {
      fault("vm blocks", "control block of " + Hex(r.vm) + " asked for at " + Hex(r.offset) +
                             " size " + std::to_string(r.size));
    }
  }
}

// The trap must be transparent: the previous handler runs exactly once, sees the registers as they
// came in, and its results go back unchanged. Any other call may not reach a port handler.
void CheckedMachine::CheckTrap(const Context& c) {
  const Call& call = c.call;
  auto is = [&c](EntryId id) { return c.call.entry && *c.call.entry == id; };
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  if (is(EntryId::kMiscOutputTrap)) {
    if (watcher_->handler_calls() != 1) {
      fault("trap",
            "previous handler called " + std::to_string(watcher_->handler_calls()) + " times");
    } else {
      // Includes the noise in the upper bits, so a trap that passes on only AL is reported.
      if (!(watcher_->handler_in(0) == call.in)) {
        fault("trap",
              "handed on " + Describe(watcher_->handler_in(0)) + " for " + Describe(call.in));
      }
      if (!(call.out == watcher_->handler_out(0))) {
        fault("trap", "returned " + Describe(call.out) + ", the previous handler " +
                          Describe(watcher_->handler_out(0)));
      }
    }
  } else if (watcher_->handler_calls() != 0) {
    fault("trap", "a port handler was called outside the trap");
  }
}

// Judges the host's log by the kServices column of the caller: first the arguments of each
// service, then how often each was used and which came first.
void CheckedMachine::CheckHostServices(const Context& c) {
  const std::vector<HostCall>& services = machine_.host().log();
  const DeviceState& s = machine_.state();
  const Caller caller = CallerOf(c.call.initialisation, c.call.entry);
  auto fault = [&c](std::string detail) {
    c.faults.push_back({"host services", std::move(detail)});
  };
  if (watcher_->bad_query_size()) {
    fault("registry query with size " + std::to_string(*watcher_->bad_query_size()) + ", not 16");
  }
  std::array<size_t, std::size(kServices)> count{};
  size_t centering_queries = 0;
  for (const HostCall& service : services) {
    const ServiceRow& row = kServices[RowIndex(service.op)];
    ++count[RowIndex(service.op)];
    // Arguments are tested only where the caller may use the service at all; otherwise the count
    // below reports the use, and one mistake does not give two faults.
    if (row.arguments && row.allowed[caller].most > 0) {
      if (std::string wrong = row.arguments(service, caller, s); !wrong.empty()) fault(wrong);
    }
    // Adds 1 for each query of the centering value. The op is tested first, because the arguments
    // of other services mean something else.
    centering_queries +=
        service.op == HostOp::kRegQueryValueEx && service.args[0].Text() == s.CenteringValueName;
  }
  for (const ServiceRow& row : kServices) {
    const Allowance& allowed = row.allowed[caller];
    const size_t n = count[RowIndex(row.op)];
    const std::string name = HostOpName(row.op);
    // Forbidden, too many and too few exclude each other, so a service gives at most one of these
    // faults. A trap that skips the previous handler, for example, ends in the last branch with "0
    // times, not 1 time".
    if (n > 0 && allowed.most == 0) {
      fault(name + " " + WhereCalled(caller, c.call.entry));
    } else if (n > allowed.most) {
      fault(name + " more than " + (allowed.most == 1 ? "once" : Times(allowed.most)));
    } else if (n < allowed.least) {
      fault(name + " called " + Times(n) + ", not " + Times(allowed.least));
    }
    // Applies only when services were used: a mode set without any passes, while one that opens a
    // registry key before asking for the display information does not.
    if (allowed.opens && !services.empty() && services[0].op != row.op) {
      fault("the first service " + WhereCalled(caller, c.call.entry) + " was " +
            HostOpName(services[0].op));
    }
  }
  if (caller == kModeSet && centering_queries > 1) fault("centering value queried twice");
  if (caller == kInit) {
    // Summed over the machine's whole life, unlike the table's limits for a single call, so a
    // repeated initialisation that takes the port over again is found.
    takeovers_ += count[RowIndex(HostOp::kTakeoverVgaPort)];
    if (takeovers_ > 1) fault("port 0x3C2 taken over again");
  }
}

void CheckedMachine::CheckHeap(const Context& c) {
  const Call& call = c.call;
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  if (call.allocations != 0) {
    fault("heap", std::to_string(call.allocations) + " allocations inside the call");
  }
}

// Builds the registers that the call may return, starting from its input, and compares them once
// with what came back. Where an entry may answer freely, the output is copied in and so matches
// itself; where the answer is fixed, the required value is set.
void CheckedMachine::CheckRegisters(const Context& c) {
  const Call& call = c.call;
  const DeviceState& s = machine_.state();
  const std::optional<EntryId> entry = c.call.entry;
  auto is = [&c](EntryId id) { return c.call.entry && *c.call.entry == id; };
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  // The trap is left out because its registers belong to the previous handler, and CheckTrap
  // compares them with what that handler left.
  if (entry && !is(EntryId::kMiscOutputTrap)) {
    Registers allowed = call.in;  // what the call may not change
    std::optional<bool> carry;    // empty: the carry comes back as it went in
    bool any_carry = false;
    switch (*entry) {
      case EntryId::kControlProcedure:
        any_carry = true;
        break;
      case EntryId::kGetSaveAreaBank:
        allowed.eax = call.out.eax, allowed.ecx = call.out.ecx, allowed.edx = call.out.edx;
        carry = false;
        // A bank number is a byte, also in the limit answer, so the upper bits of EAX must be
        // zero.
        if (call.out.eax > 0xFF) fault("registers", "save-area bank " + Hex(call.out.eax));
        break;
      case EntryId::kGetCurrentBank:
        allowed.edx = call.out.edx;
        carry = true;
        if (call.out.edx > 0xFF) fault("registers", "current bank " + Hex(call.out.edx));
        break;
      case EntryId::kGetVideoMemorySize:
        allowed.ecx = call.out.ecx;
        carry = true;
        break;
      case EntryId::kGetBankGeometry:
        // The bank geometry is the same for any card, so exact values are required here.
        allowed.eax = 0, allowed.edx = 0x10000;
        carry = true;
        break;
      case EntryId::kGetChipId:
        allowed.eax = s.ChipId;
        break;
      case EntryId::kOnDisplayDriverRegistered:
      case EntryId::kBeforeHiResMode:
      case EntryId::kAfterHiResMode:
      case EntryId::kDeclineEntry:
      case EntryId::kCrtcReadHook:
      case EntryId::kCrtcWriteHook:
      case EntryId::kOnDisplayDriverDisabling:
        carry = false;
        break;
      // An entry without a case above must return all its registers, the carry included, as they
      // came in.
      default:
        break;
    }
    // Three rules in one: any carry for the control procedure, a fixed one where a case set it,
    // and otherwise the carry that came in.
    allowed.carry = any_carry ? call.out.carry : carry.value_or(call.in.carry);
    if (!(call.out == allowed)) {
      fault("registers", std::string(EntryName(*entry)) + " returned " + Describe(call.out) +
                             " for " + Describe(call.in));
    }
  } else if (!entry && !(call.out == call.in)) {
    fault("registers", "the host's own entry changed registers");
  }
}

// Tests the driver's state as the call left it: ranges and flag values first, then the changes
// that may not happen between two calls.
void CheckedMachine::CheckState(const Context& c) {
  const Call& call = c.call;
  const DeviceState& s = machine_.state();
  auto fault = [&c](const char* rule, std::string detail) {
    c.faults.push_back({rule, std::move(detail)});
  };
  const DeviceState& was = call.state_before;
  if (s.ModeTransitionFlags > 3)
    fault("state", "ModeTransitionFlags " + Hex(s.ModeTransitionFlags));
  if (s.DepthClass > 3) fault("state", "DepthClass " + Hex(s.DepthClass));
  if (s.AutomaticRefresh > 1) fault("state", "AutomaticRefresh " + Hex(s.AutomaticRefresh));
  // The two flags are bytes with only two legal values, 0 and 0xFF; a 1 would be a fault.
  if (s.DisplayDriverActive != 0 && s.DisplayDriverActive != 0xFF) {
    fault("state", "DisplayDriverActive " + Hex(s.DisplayDriverActive));
  }
  if (s.BankingEnabled != 0 && s.BankingEnabled != 0xFF) {
    fault("state", "BankingEnabled " + Hex(s.BankingEnabled));
  }
  // Banking goes on with the first save-area request and may not go off again, and the same
  // one-way rule holds for Initialised below.
  if (was.BankingEnabled && !s.BankingEnabled) fault("state", "BankingEnabled cleared");
  if (was.Initialised && !s.Initialised) fault("state", "the driver became uninitialised");
  if (s.Value.Size > RegistryValue::kCapacity) fault("state", "value size " + Hex(s.Value.Size));
  if (!Terminated(s.ProductKeyPath, sizeof s.ProductKeyPath)) {
    fault("state", "ProductKeyPath without a terminator");
  }
  if (!Terminated(s.CenteringValueName, sizeof s.CenteringValueName)) {
    fault("state", "CenteringValueName without a terminator");
  }
  // Applies only when the driver was initialised before this call, so the call that initialises it
  // may still set the path. The whole field is compared, including the bytes after the terminator.
  if (was.Initialised && std::memcmp(was.ProductKeyPath, s.ProductKeyPath, kTextFieldSize) != 0) {
    fault("state", "ProductKeyPath changed after initialisation");
  }
}

// Runs the checks, which all add to one list, and then files that list under the event's index. No
// check stops the others, so one call can give several violations.
void CheckedMachine::Check(const Call& call) {
  std::vector<Fault> faults;
  if (!call.fault.empty()) faults.push_back({"emulation", call.fault});
  const Context c{call, faults};
  CheckIndexPorts(c);
  CheckPortMap(c);
  CheckCrtc11(c);
  CheckBlocks(c);
  CheckTrap(c);
  CheckHostServices(c);
  CheckHeap(c);
  CheckRegisters(c);
  CheckState(c);
  for (Fault& f : faults) {
    violations_.push_back({call.index, std::move(f.rule), std::move(f.detail)});
  }
}

}  // namespace qormini::sim
