/*
 * Answers the driver's service calls from a configuration and in-memory tables, logging their
 * arguments and results. Control also flows the other way: control messages, dispatch slots and
 * port traps each yield a code address, which is run in the attached module. Two special addresses
 * stand for the host's own handlers and are dealt with here without entering the module. The
 * dispatch table, port handlers and control blocks are shared state: what the driver changes in
 * them decides what later lookups find.
 */
#include "sim/host.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/ports.h"

namespace qormini::sim {
namespace {
// Enough for the service calls of any one driver call (loading makes the most, about 15);
// callers that check the heap clear the log between calls. Kept small: a record is 232 bytes.
constexpr size_t kLogReserve = 64;
constexpr size_t kDefaultTrapReserve = 1024;  // kept for the whole run: never cleared
constexpr size_t kReachedReserve = 16;        // a call reaches one VM's block, or none
constexpr uint32_t kMappedWindow = 0xC00A0000;
constexpr uint8_t kOutputAccess = 0x04;  // CL bit 2

// The host's side of its contracts, written from the host's own description and never taken
// from the driver's headers: a wrong value in the driver must not be wrong in its judge too.
constexpr uint32_t kMapPhysToLinearFailure = 0xFFFFFFFF;

// DISPLAYINFO: little-endian fields at these byte offsets of the 74-byte record.
constexpr size_t kDisplayInfoSizeAt = 0;
constexpr size_t kDisplayInfoXAt = 24;
constexpr size_t kDisplayInfoYAt = 26;
constexpr size_t kDisplayInfoBppAt = 31;
constexpr size_t kDisplayInfoCeilingAt = 32;

// Built from single bytes, so alignment and the machine's own byte order do not matter: bytes 4A
// 00 give 0x004A, which is 74.
uint16_t ReadWord(const uint8_t* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void WriteWord(uint8_t* bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
}  // namespace

const char* HostOpName(HostOp op) {
  switch (op) {
    case HostOp::kMapPhysToLinear:
      return "_MapPhysToLinear";
    case HostOp::kAllocateDeviceCbArea:
      return "_Allocate_Device_CB_Area";
    case HostOp::kRegOpenKey:
      return "_RegOpenKey";
    case HostOp::kRegQueryValueEx:
      return "_RegQueryValueEx";
    case HostOp::kGetMiniDispatchTable:
      return "VDD_Get_Mini_Dispatch_Table";
    case HostOp::kTakeoverVgaPort:
      return "VDD_Takeover_VGA_Port";
    case HostOp::kGetSpecialVmIds:
      return "VDD_Get_Special_VM_IDs";
    case HostOp::kRegisterVirtualPort:
      return "VDD_Register_Virtual_Port";
    case HostOp::kGetDisplayInfo:
      return "VDD_Get_DISPLAYINFO";
    case HostOp::kPreviousHandler:
      return "previous handler";
  }
  // With no default label in the switch, a compiler can warn about an enumerator that has no name
  // here.
  return "?";
}

HostCall& HostCall::Number(uint32_t value) {
  HostArg& arg = args[arg_count++];
  arg.is_text = false;
  arg.number = value;
  return *this;
}

HostCall& HostCall::Returned(uint32_t value) {
  returned.at(returned_count++) = value;
  return *this;
}

HostCall& HostCall::Data(const uint8_t* bytes, uint32_t size) {
  // The clamp comes before the narrowing cast, since 300 cast directly would become 44. Longer
  // data is cut to the capacity.
  data_size = static_cast<uint8_t>(std::min<uint32_t>(size, kDataCapacity));
  if (data_size) std::memcpy(data.data(), bytes, data_size);
  return *this;
}

HostCall& HostCall::Text(std::string_view value) {
  HostArg& arg = args[arg_count++];
  arg.is_text = true;
  // One byte is held back for the terminator, so longer text is cut rather than left unterminated.
  size_t n = std::min(value.size(), HostArg::kTextCapacity - 1);
  std::memcpy(arg.text.data(), value.data(), n);
  arg.text[n] = 0;
  return *this;
}

SimHost::SimHost(HostConfig config) : config_(std::move(config)) {
  dispatch_table_.assign(std::min(config_.dispatch_entries, kMaxStoredSlots), kHostDefaultEntry);
  // One flat array holds a stretch of kKeptBytes for each configured VM. Index 0 of a stretch
  // corresponds to offset cb_offset in that VM's control block; nothing below that offset is
  // stored.
  control_blocks_.assign(config_.vms.size() * kKeptBytes, config_.control_block_fill);
  control_block_at_.reserve(config_.vms.size());
  for (size_t i = 0; i < config_.vms.size(); ++i) {
    // A handle listed twice keeps its first stretch, because emplace does not overwrite.
    control_block_at_.emplace(config_.vms[i], i * kKeptBytes);
  }
  port_handlers_.push_back({port::kMiscOutputWrite, kHostDefaultPortHandler});
  log_.reserve(kLogReserve);
  reached_blocks_.reserve(kReachedReserve);
  default_traps_.reserve(kDefaultTrapReserve);
}

// The reference is for filling in the record at once: the next Log call may grow the log and move
// its records. With a controller attached, the record also notes how many port accesses came
// before it, which places the call in order among them.
HostCall& SimHost::Log(HostOp op) {
  log_.push_back(HostCall{op});
  if (controller_)
    log_.back().port_accesses_before = static_cast<uint32_t>(controller_->log().size());
  return log_.back();
}

uint32_t SimHost::_MapPhysToLinear(uint32_t physical, uint32_t size, uint32_t flags) {
  uint32_t linear = config_.map_fails ? kMapPhysToLinearFailure : kMappedWindow;
  Log(HostOp::kMapPhysToLinear).Number(physical).Number(size).Number(flags).Returned(linear);
  return linear;
}

uint32_t SimHost::_Allocate_Device_CB_Area(uint32_t size, uint32_t flags) {
  Log(HostOp::kAllocateDeviceCbArea).Number(size).Number(flags).Returned(config_.cb_offset);
  return config_.cb_offset;
}

uint32_t SimHost::_RegOpenKey(RegistryKey root, const char* subkey, RegistryKey* handle) {
  // Logged before the lookup, so a failed open is on record too, with its result code but no
  // returned handle.
  HostCall& call = Log(HostOp::kRegOpenKey).Text(RootKeyName(root)).Text(subkey);
  call.result = registry_.OpenKey(root, subkey, handle);
  if (call.result == 0) call.Returned(*handle);
  return call.result;
}

uint32_t SimHost::_RegQueryValueEx(RegistryKey key, const char* name, uint32_t, uint32_t* type,
                                   uint8_t* data, uint32_t* size) {
  HostCall& call = Log(HostOp::kRegQueryValueEx).Text(name);
  call.key = key;
  call.result = registry_.QueryValue(key, name, type, data, size);
  // The size is read after the query, so the log shows what the registry stored there, not the
  // buffer size passed in. A null type is logged as 0.
  if (call.result == 0) call.Returned(type ? *type : 0).Returned(*size).Data(data, *size);
  return call.result;
}

// The count of slots kept, never the count configured: the driver may write every slot it is
// told of.
MiniDispatchTable SimHost::VDD_Get_Mini_Dispatch_Table() {
  Log(HostOp::kGetMiniDispatchTable).Returned(DispatchEntries());
  return {dispatch_table_.data(), DispatchEntries()};
}

// Installs the handler and returns the one it replaces, which lets the driver hand accesses on. A
// second takeover of the same port gets the handler from the first.
CodeAddress SimHost::VDD_Takeover_VGA_Port(uint16_t port, CodeAddress handler) {
  HostCall& call = Log(HostOp::kTakeoverVgaPort).Number(port);
  for (PortHandlerEntry& entry : port_handlers_) {
    if (entry.port == port) {
      call.Returned(entry.handler);
      return std::exchange(entry.handler, handler);
    }
  }
  port_handlers_.push_back({port, handler});
  call.Returned(kHostDefaultPortHandler);
  return kHostDefaultPortHandler;
}

SpecialVmIds SimHost::VDD_Get_Special_VM_IDs() {
  Log(HostOp::kGetSpecialVmIds).Returned(config_.special_vm1).Returned(config_.special_vm2);
  return {config_.special_vm1, config_.special_vm2};
}

void SimHost::VDD_Register_Virtual_Port(uint16_t port, uint8_t constant) {
  Log(HostOp::kRegisterVirtualPort).Number(port).Number(constant);
}

void SimHost::VDD_Get_DISPLAYINFO(DISPLAYINFO* record, uint32_t) {
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  const DisplayDescription& d = config_.display;
  // The record's size field is only logged, not checked. Just the four fields written below
  // change; the other bytes stay as the driver left them.
  Log(HostOp::kGetDisplayInfo)
      .Number(ReadWord(bytes, kDisplayInfoSizeAt))
      .Returned(d.x)
      .Returned(d.y)
      .Returned(d.bpp)
      .Returned(d.ceiling);
  WriteWord(bytes, kDisplayInfoXAt, d.x);
  WriteWord(bytes, kDisplayInfoYAt, d.y);
  bytes[kDisplayInfoBppAt] = d.bpp;
  WriteWord(bytes, kDisplayInfoCeilingAt, d.ceiling);
}

void SimHost::CallPortHandler(CodeAddress handler, Registers& regs) {
  // Logged before the handler runs, since the handler may change these registers.
  Log(HostOp::kPreviousHandler)
      .Number(regs.ebx)
      .Number(regs.ecx)
      .Number(regs.eax)
      .Number(regs.carry);
  RunAt(handler, regs);
}

bool SimHost::FindKept(VmHandle vm, uint32_t offset, uint32_t size, size_t* at) const {
  // Tested by subtraction because offset + size could wrap around: 0xFFFFFFF0 + 0x20 gives 0x10.
  // The size test must come first, or kKeptBytes - size could itself wrap. A 4-byte access is
  // accepted up to offset cb_offset + kKeptBytes - 4.
  if (offset < config_.cb_offset || size > kKeptBytes ||
      offset - config_.cb_offset > kKeptBytes - size) {
    return false;
  }
  auto found = control_block_at_.find(vm);
  if (found == control_block_at_.end()) return false;
  *at = found->second + (offset - config_.cb_offset);
  return true;
}

// Once per block and log: the driver writes through the pointer it is given.
void SimHost::NoteReached(VmHandle vm, const uint8_t* kept) {
  for (const ReachedBlock& reached : reached_blocks_) {
    if (reached.vm == vm) return;
  }
  // The copy shows the block as it was before the driver's writes; later requests for the same VM
  // leave this first copy in place.
  ReachedBlock& reached = reached_blocks_.emplace_back(ReachedBlock{vm, {}});
  std::copy_n(kept, kKeptBytes, reached.before.begin());
}

uint8_t* SimHost::ControlBlock(VmHandle vm, uint32_t offset, uint32_t size) {
  size_t at = 0;
  if (!FindKept(vm, offset, size, &at)) return nullptr;
  // Steps back to the start of the VM's stretch, so the whole of it is copied: for offset
  // cb_offset + 8, 8 is taken off. The copy must be made before the pointer is handed out.
  uint8_t* kept = control_blocks_.data() + at - (offset - config_.cb_offset);
  NoteReached(vm, kept);
  return control_blocks_.data() + at;
}

// Returns a copy and does not mark the block as reached, so looking at it leaves the record of the
// driver's accesses alone. An unknown VM or a range outside the kept bytes gives an empty vector.
std::vector<uint8_t> SimHost::ControlBlockBytes(VmHandle vm, uint32_t offset, uint32_t size) const {
  size_t at = 0;
  if (!FindKept(vm, offset, size, &at)) return {};
  const uint8_t* bytes = control_blocks_.data() + at;
  return std::vector<uint8_t>(bytes, bytes + size);
}

// The default entry returns with the registers untouched, and the default port handler only
// records EBX, CL and AL. Any other address goes to the module, or does nothing when none is
// attached.
void SimHost::RunAt(CodeAddress address, Registers& regs) {
  if (address == kHostDefaultEntry) return;
  if (address == kHostDefaultPortHandler) {
    default_traps_.push_back(
        {regs.ebx, static_cast<uint8_t>(regs.ecx), static_cast<uint8_t>(regs.eax)});
    return;
  }
  if (module_) module_->Call(address, regs);
}

Registers SimHost::SendControlMessage(uint32_t message, VmHandle vm) {
  // Carry goes in set, so without a module the caller gets it back set.
  Registers regs{.eax = message, .ebx = vm, .carry = true};
  if (module_) module_->Call(module_->Descriptor().ControlProcedure, regs);
  return regs;
}

CodeAddress SimHost::SlotEntry(uint32_t slot) const {
  // A slot beyond the table reads as the host's default entry, so calling it has no effect.
  return slot < dispatch_table_.size() ? dispatch_table_[slot] : kHostDefaultEntry;
}

CodeAddress SimHost::PortHandler(uint16_t port) const {
  for (const PortHandlerEntry& entry : port_handlers_) {
    if (entry.port == port) return entry.handler;
  }
  return kHostDefaultPortHandler;
}

// The registers are taken by value: the caller's own copy stays as it was, and the outcome is in
// the returned one.
Registers SimHost::CallSlot(uint32_t slot, Registers regs) {
  RunAt(SlotEntry(slot), regs);
  return regs;
}

Registers SimHost::TrapMiscOutput(VmHandle vm, bool output, uint8_t al) {
  Registers regs{.eax = al, .ebx = vm, .ecx = output ? kOutputAccess : 0u, .carry = true};
  // The handler is looked up at each trap, so a takeover applies from the next access. Before any
  // takeover, an output of 0x67 just records the VM, CL 4 and AL 0x67.
  RunAt(PortHandler(port::kMiscOutputWrite), regs);
  return regs;
}

}  // namespace qormini::sim
