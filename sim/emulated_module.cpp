#include "sim/emulated_module.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "driver/host/i386/services.h"
#include "driver/host/i386/state_layout.h"
#include "i386_image.h"

namespace qormini::sim {

namespace image = i386_image;

// The image and this program must lay DeviceState out alike, or the state read back from the
// image means something else.
#define QORMINI_CHECK_OFFSET(field)                                   \
  static_assert(offsetof(DeviceState, field) == image::layout::field, \
                "DeviceState::" #field " lies elsewhere in the i386 image");
QORMINI_DEVICE_STATE_FIELDS(QORMINI_CHECK_OFFSET)
#undef QORMINI_CHECK_OFFSET
static_assert(sizeof(DeviceState) == image::layout::size, "DeviceState differs in the i386 image");
static_assert(sizeof(DeviceState) == image::kStateSize);

namespace {

// The emulated machine's memory besides the image.
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kSentinel = 0x000F0000;  // return address of every call: a page of HLT
constexpr uint32_t kStackBase = 0x00080000;
constexpr uint32_t kStackSize = 0x10000;
constexpr uint32_t kStackTop = kStackBase + kStackSize;
constexpr uint32_t kWindowBase = 0x00400000;  // one page per window of host memory
constexpr size_t kDispatchWindow = 0;
constexpr size_t kFirstBlockWindow = 1;
constexpr size_t kWindowCount = 17;
constexpr uint32_t kCarry = 1u << 0;
constexpr uint32_t kReservedFlag = 1u << 1;  // always set in EFLAGS
constexpr size_t kTextLimit = 256;
constexpr uint32_t kBufferLimit = 4096;

constexpr uint32_t PageDown(uint32_t a) {
  return a & ~(kPage - 1);
}
constexpr uint32_t PageUp(uint32_t a) {
  return (a + kPage - 1) & ~(kPage - 1);
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw EmulationFault(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

struct EmulatedModule::HostWindow {
  EmulatedModule* module = nullptr;
  uint32_t base = 0;
  uint8_t* bytes = nullptr;
  uint32_t size = 0;

  bool Covers(uint64_t offset, unsigned count) const { return bytes && offset + count <= size; }
  static uint64_t Read(uc_engine*, uint64_t offset, unsigned count, void* user) {
    auto* w = static_cast<HostWindow*>(user);
    if (!w->Covers(offset, count)) {
      w->module->Fail("read outside the host memory at " + Hex(w->base + offset));
      return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= uint64_t{w->bytes[offset + i]} << (8 * i);
    return value;
  }
  static void Write(uc_engine*, uint64_t offset, unsigned count, uint64_t value, void* user) {
    auto* w = static_cast<HostWindow*>(user);
    if (!w->Covers(offset, count)) {
      w->module->Fail("write outside the host memory at " + Hex(w->base + offset));
      return;
    }
    for (unsigned i = 0; i < count; ++i)
      w->bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
};

EmulatedModule::EmulatedModule(PortIo& io, HostServices& host, uint64_t instruction_limit)
    : io_(io), host_(host), instruction_limit_(instruction_limit) {
  Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "opening the emulator");
  windows_ = new HostWindow[kWindowCount];

  uint32_t image_page = PageDown(image::kImageStart);
  Check(uc_mem_map(uc_, image_page, PageUp(image::kImageEnd) - image_page, UC_PROT_ALL),
        "mapping the image");
  WriteGuest(image::kImageStart, image::kBytes, sizeof image::kBytes);
  std::vector<uint8_t> zeros(image::kBssEnd - image::kBssStart);
  WriteGuest(image::kBssStart, zeros.data(), zeros.size());

  Check(uc_mem_map(uc_, kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE), "mapping the stack");
  Check(uc_mem_map(uc_, kSentinel, kPage, UC_PROT_ALL), "mapping the sentinel");
  const uint8_t halt = 0xF4;
  WriteGuest(kSentinel, &halt, 1);
  for (size_t i = 0; i < kWindowCount; ++i) {
    HostWindow& w = windows_[i];
    w.module = this;
    w.base = kWindowBase + static_cast<uint32_t>(i) * kPage;
    Check(uc_mmio_map(uc_, w.base, kPage, HostWindow::Read, &w, HostWindow::Write, &w),
          "mapping host memory");
  }

  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnIn), this, 1, 0,
                    UC_X86_INS_IN),
        "hooking IN");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnOut), this, 1, 0,
                    UC_X86_INS_OUT),
        "hooking OUT");
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), this, 1, 0),
        "hooking interrupts");

  ReadGuest(image::kDescriptor, &descriptor_, sizeof descriptor_);
  ReadGuest(image::kState, &image_state_, sizeof image_state_);
  state_ = image_state_;
}

EmulatedModule::~EmulatedModule() {
  if (uc_) uc_close(uc_);
  delete[] windows_;
}

const char* EmulatedModule::EntryNameAt(CodeAddress address) {
  for (const image::EntrySymbol& entry : image::kEntries) {
    if (entry.address == address) return entry.name;
  }
  return nullptr;
}

CodeAddress EmulatedModule::EntryAddress(EntryId id) const {
  for (const image::EntrySymbol& entry : image::kEntries) {
    if (std::strcmp(entry.name, EntryName(id)) == 0) return entry.address;
  }
  throw EmulationFault(std::string("no entry ") + EntryName(id) + " in the i386 image");
}

std::optional<uint64_t> EmulatedModule::InstructionsExecuted() const {
  if (!counting_hook_) return std::nullopt;
  return instructions_;
}

void EmulatedModule::CountInstructions(bool on) {
  if (on == counting_hook_.has_value()) return;
  if (on) {
    uc_hook hook;
    Check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), this,
                      image::kImageStart, image::kImageEnd - 1),
          "hooking every instruction");
    counting_hook_ = hook;
    instructions_ = 0;
  } else {
    Check(uc_hook_del(uc_, *counting_hook_), "unhooking the instructions");
    counting_hook_.reset();
  }
  // Code translated before holds the hook's call, or lacks it: translate it again.
  Check(uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0)), "dropping the translated code");
}

void EmulatedModule::OnInstruction(uc_engine*, uint64_t, uint32_t, void* self) {
  ++static_cast<EmulatedModule*>(self)->instructions_;
}

void EmulatedModule::Call(CodeAddress address, Registers& regs) {
  CallWithFlags(address, regs, kReservedFlag | (regs.carry ? kCarry : 0));
}

void EmulatedModule::CallWithFlags(CodeAddress address, Registers& regs, uint32_t eflags) {
  if (running_) {
    // Unicorn cannot run inside its own hook; the host's handler chain never leads back into
    // the driver unless the trap were installed twice.
    throw EmulationFault("the driver's code at " + Hex(address) +
                         " was called from inside a host service");
  }
  if (std::memcmp(&state_, &image_state_, sizeof state_) != 0) {
    WriteGuest(image::kState, &state_, sizeof state_);
  }
  WriteRegisters(regs);  // the carry goes in with the whole EFLAGS below
  SetReg(UC_X86_REG_EBP, 0);
  SetReg(UC_X86_REG_EFLAGS, eflags | kReservedFlag);
  const uint32_t return_address = kSentinel;
  WriteGuest(kStackTop - 4, &return_address, 4);
  SetReg(UC_X86_REG_ESP, kStackTop - 4);

  fault_.clear();
  running_ = true;
  uc_err err = uc_emu_start(uc_, address, kSentinel, 0, instruction_limit_);
  running_ = false;
  uint32_t eip = Reg(UC_X86_REG_EIP);
  if (!fault_.empty()) throw EmulationFault(fault_ + " (EIP " + Hex(eip) + ")");
  if (err != UC_ERR_OK) {
    throw EmulationFault(std::string(uc_strerror(err)) + " (EIP " + Hex(eip) + ")");
  }
  if (eip != kSentinel) {
    throw EmulationFault("the call of " + Hex(address) + " did not return within " +
                         std::to_string(instruction_limit_) + " instructions (EIP " + Hex(eip) +
                         ")");
  }
  if (Reg(UC_X86_REG_ESP) != kStackTop) {
    throw EmulationFault("the call of " + Hex(address) + " returned with the stack unbalanced");
  }

  regs = ReadRegisters();
  ReadGuest(image::kState, &image_state_, sizeof image_state_);
  state_ = image_state_;
}

void EmulatedModule::Fail(const std::string& why) {
  if (fault_.empty()) fault_ = why;
  uc_emu_stop(uc_);
}

uint32_t EmulatedModule::OnIn(uc_engine*, uint32_t port, int size, void* self) {
  auto* m = static_cast<EmulatedModule*>(self);
  if (size != 1) {
    m->Fail("IN of " + std::to_string(size) + " bytes from port " + Hex(port));
    return 0xFFFFFFFF;
  }
  return m->io_.InByte(static_cast<uint16_t>(port));
}

void EmulatedModule::OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
  auto* m = static_cast<EmulatedModule*>(self);
  if (size == 1) {
    m->io_.OutByte(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
  } else if (size == 2) {
    m->io_.OutWord(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
  } else {
    m->Fail("OUT of " + std::to_string(size) + " bytes to port " + Hex(port));
  }
}

// EIP already points past `int 0x20`, at the service number.
void EmulatedModule::OnInterrupt(uc_engine*, uint32_t number, void* self) {
  auto* m = static_cast<EmulatedModule*>(self);
  try {
    if (number != QORMINI_SERVICE_INTERRUPT) {
      m->Fail("interrupt " + Hex(number));
      return;
    }
    uint32_t eip = m->Reg(UC_X86_REG_EIP);
    uint32_t service;
    m->ReadGuest(eip, &service, 4);
    m->SetReg(UC_X86_REG_EIP, eip + 4);
    m->RunService(service);
  } catch (const std::exception& e) {
    m->Fail(e.what());
  }
}

void EmulatedModule::RunService(uint32_t number) {
  const uint32_t eax = Reg(UC_X86_REG_EAX), ebx = Reg(UC_X86_REG_EBX), ecx = Reg(UC_X86_REG_ECX),
                 edx = Reg(UC_X86_REG_EDX), esi = Reg(UC_X86_REG_ESI), edi = Reg(UC_X86_REG_EDI);
  switch (static_cast<HostService>(number)) {
    case HostService::kMapPhysToLinear:
      SetReg(UC_X86_REG_EAX, host_._MapPhysToLinear(eax, ecx, edx));
      return;
    case HostService::kAllocateDeviceCbArea:
      SetReg(UC_X86_REG_EAX, host_._Allocate_Device_CB_Area(ecx, edx));
      return;
    case HostService::kRegOpenKey: {
      std::string subkey = ReadGuestText(esi);
      RegistryKey handle;
      ReadGuest(edi, &handle, 4);
      uint32_t status = host_._RegOpenKey(eax, subkey.c_str(), &handle);
      WriteGuest(edi, &handle, 4);
      SetReg(UC_X86_REG_EAX, status);
      return;
    }
    case HostService::kRegQueryValueEx: {
      std::string name = ReadGuestText(esi);
      uint32_t type, size;
      ReadGuest(edx, &type, 4);
      ReadGuest(ebx, &size, 4);
      std::vector<uint8_t> data(std::min(size, kBufferLimit));
      ReadGuest(edi, data.data(), data.size());
      uint32_t status = host_._RegQueryValueEx(eax, name.c_str(), ecx, &type, data.data(), &size);
      WriteGuest(edi, data.data(), data.size());
      WriteGuest(edx, &type, 4);
      WriteGuest(ebx, &size, 4);
      SetReg(UC_X86_REG_EAX, status);
      return;
    }
    case HostService::kGetMiniDispatchTable: {
      MiniDispatchTable table = host_.VDD_Get_Mini_Dispatch_Table();
      uint32_t bytes = std::min<uint32_t>(table.count, kPage / 4) * 4;
      SetReg(UC_X86_REG_EDI,
             MapHostWindow(kDispatchWindow, reinterpret_cast<uint8_t*>(table.entries), bytes));
      SetReg(UC_X86_REG_ECX, table.count);
      return;
    }
    case HostService::kTakeoverVgaPort:
      SetReg(UC_X86_REG_ECX, host_.VDD_Takeover_VGA_Port(static_cast<uint16_t>(edx), ecx));
      return;
    case HostService::kGetSpecialVmIds: {
      SpecialVmIds ids = host_.VDD_Get_Special_VM_IDs();
      SetReg(UC_X86_REG_ESI, ids.first);
      SetReg(UC_X86_REG_EDI, ids.second);
      return;
    }
    case HostService::kRegisterVirtualPort:
      host_.VDD_Register_Virtual_Port(static_cast<uint16_t>(edx), static_cast<uint8_t>(ecx));
      return;
    case HostService::kGetDisplayInfo: {
      DISPLAYINFO record;
      ReadGuest(eax, record.bytes, sizeof record.bytes);
      host_.VDD_Get_DISPLAYINFO(&record, ecx);
      WriteGuest(eax, record.bytes, sizeof record.bytes);
      return;
    }
    case HostService::kCallPortHandler: {
      CodeAddress handler;
      ReadGuest(Reg(UC_X86_REG_ESP), &handler, 4);
      port_handler_flags_ = Reg(UC_X86_REG_EFLAGS);
      Registers regs = ReadRegisters();
      host_.CallPortHandler(handler, regs);
      WriteRegisters(regs);
      return;
    }
    case HostService::kControlBlock: {
      uint8_t* block = host_.ControlBlock(ebx, edx, ecx);
      SetReg(UC_X86_REG_EAX, block ? MapControlBlock(block, ecx) : 0);
      return;
    }
  }
  Fail("unknown host service " + Hex(number));
}

uint32_t EmulatedModule::MapHostWindow(size_t index, uint8_t* bytes, uint32_t size) {
  HostWindow& w = windows_[index];
  w.bytes = bytes;
  w.size = std::min(size, kPage);
  return w.base;
}

// Control blocks stay where the host keeps them, so a block keeps its window from call to
// call; a new one takes the windows in turn.
uint32_t EmulatedModule::MapControlBlock(uint8_t* bytes, uint32_t size) {
  for (size_t i = kFirstBlockWindow; i < kWindowCount; ++i) {
    HostWindow& w = windows_[i];
    if (w.bytes == bytes && w.size == size) return w.base;
  }
  size_t index = kFirstBlockWindow + next_block_window_;
  next_block_window_ = (next_block_window_ + 1) % (kWindowCount - kFirstBlockWindow);
  return MapHostWindow(index, bytes, size);
}

uint32_t EmulatedModule::Reg(int id) {
  uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void EmulatedModule::SetReg(int id, uint32_t value) {
  uc_reg_write(uc_, id, &value);
}

Registers EmulatedModule::ReadRegisters() {
  return {Reg(UC_X86_REG_EAX),
          Reg(UC_X86_REG_EBX),
          Reg(UC_X86_REG_ECX),
          Reg(UC_X86_REG_EDX),
          Reg(UC_X86_REG_ESI),
          Reg(UC_X86_REG_EDI),
          Carry()};
}

void EmulatedModule::WriteRegisters(const Registers& regs) {
  SetReg(UC_X86_REG_EAX, regs.eax);
  SetReg(UC_X86_REG_EBX, regs.ebx);
  SetReg(UC_X86_REG_ECX, regs.ecx);
  SetReg(UC_X86_REG_EDX, regs.edx);
  SetReg(UC_X86_REG_ESI, regs.esi);
  SetReg(UC_X86_REG_EDI, regs.edi);
  SetCarry(regs.carry);
}

bool EmulatedModule::Carry() {
  return Reg(UC_X86_REG_EFLAGS) & kCarry;
}

void EmulatedModule::SetCarry(bool carry) {
  uint32_t flags = Reg(UC_X86_REG_EFLAGS);
  SetReg(UC_X86_REG_EFLAGS, carry ? flags | kCarry : flags & ~kCarry);
}

void EmulatedModule::ReadGuest(uint32_t address, void* to, size_t size) {
  if (size && uc_mem_read(uc_, address, to, size) != UC_ERR_OK) {
    throw EmulationFault("reading " + std::to_string(size) + " bytes at " + Hex(address));
  }
}

void EmulatedModule::WriteGuest(uint32_t address, const void* from, size_t size) {
  if (size && uc_mem_write(uc_, address, from, size) != UC_ERR_OK) {
    throw EmulationFault("writing " + std::to_string(size) + " bytes at " + Hex(address));
  }
}

std::string EmulatedModule::ReadGuestText(uint32_t address) {
  std::string text;
  for (size_t i = 0; i < kTextLimit; ++i) {
    char c;
    ReadGuest(address + static_cast<uint32_t>(i), &c, 1);
    if (c == 0) return text;
    text += c;
  }
  throw EmulationFault("text at " + Hex(address) + " has no end within " +
                       std::to_string(kTextLimit) + " bytes");
}

}  // namespace qormini::sim
