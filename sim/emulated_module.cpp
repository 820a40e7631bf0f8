#include "sim/emulated_module.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "driver/state/device_state_fields.h"
#include "i386_image.h"
#include "sim/emulated_services.h"

namespace qormini::sim {

namespace image = i386_image;

// The image and this program must lay DeviceState out alike, or the state read back from the
// image means something else.
#define QORMINI_CHECK_OFFSET(field, shown)                            \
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

// Registers read or written together, in one call of the engine each way: every call costs a
// lookup through the engine's tables.
constexpr std::array kGeneralIds{UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX,
                                 UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr std::array kFrameIds{UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS};
constexpr std::array kEndIds{UC_X86_REG_EIP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS};

template <size_t N>
std::array<uint32_t, N> ReadRegs(uc_engine* uc, const std::array<uc_x86_reg, N>& ids) {
  std::array<int, N> which;
  std::array<uint32_t, N> values{};
  std::array<void*, N> to;
  for (size_t i = 0; i < N; ++i) {
    which[i] = ids[i];
    to[i] = &values[i];
  }
  uc_reg_read_batch(uc, which.data(), to.data(), N);
  return values;
}

template <size_t N>
void WriteRegs(uc_engine* uc, const std::array<uc_x86_reg, N>& ids,
               std::array<uint32_t, N> values) {
  std::array<int, N> which;
  std::array<void*, N> from;
  for (size_t i = 0; i < N; ++i) {
    which[i] = ids[i];
    from[i] = &values[i];
  }
  uc_reg_write_batch(uc, which.data(), from.data(), N);
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void Check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw EmulationFault(std::string(what) + ": " + uc_strerror(err));
}

// Memory of the emulated machine that the driver may change, as every engine starts with it.
struct Region {
  uint32_t base;
  uint32_t protection;
  std::vector<uint8_t> bytes;  // whole pages
};

// Each object as the loader placed it (whole pages, .bss cleared), executable and writable as
// the 80386's flat memory is.
std::vector<Region> MakeRegions(const LeModule& module) {
  std::vector<Region> regions;
  for (const LoadedObject& o : module.objects) regions.push_back({o.base, UC_PROT_ALL, o.bytes});
  Region stack{kStackBase, UC_PROT_READ | UC_PROT_WRITE, std::vector<uint8_t>(kStackSize)};
  Region sentinel{kSentinel, UC_PROT_ALL, std::vector<uint8_t>(kPage)};
  sentinel.bytes[0] = 0xF4;  // HLT
  regions.push_back(std::move(stack));
  regions.push_back(std::move(sentinel));
  return regions;
}

// What the emulated machine keeps besides the module: no object may lie there.
struct Reserved {
  const char* what;
  uint32_t base, size;
};
constexpr Reserved kReserved[] = {
    {"the stack", kStackBase, kStackSize},
    {"the return sentinel", kSentinel, kPage},
    {"the host's memory windows", kWindowBase, kWindowCount* kPage},
};

// True for an address inside one of the module's objects: an instruction of the image.
bool InModule(const LeModule& module, uint64_t address) {
  for (const LoadedObject& o : module.objects) {
    if (address >= o.base && address - o.base < o.bytes.size()) return true;
  }
  return false;
}

}  // namespace

struct EmulatedModule::HostWindow {
  Engine* engine = nullptr;
  uint32_t base = 0;
  uint8_t* bytes = nullptr;
  uint32_t size = 0;

  bool Covers(uint64_t offset, unsigned count) const { return bytes && offset + count <= size; }
  void Fail(const char* what, uint64_t offset) const;
  static uint64_t Read(uc_engine*, uint64_t offset, unsigned count, void* user) {
    auto* w = static_cast<HostWindow*>(user);
    if (!w->Covers(offset, count)) {
      w->Fail("read", offset);
      return 0;
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value |= uint64_t{w->bytes[offset + i]} << (8 * i);
    return value;
  }
  static void Write(uc_engine*, uint64_t offset, unsigned count, uint64_t value, void* user) {
    auto* w = static_cast<HostWindow*>(user);
    if (!w->Covers(offset, count)) {
      w->Fail("write", offset);
      return;
    }
    for (unsigned i = 0; i < count; ++i)
      w->bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
};

namespace {
std::atomic<uint64_t> engines_opened{0};
std::atomic<uint64_t> hooks_installed{0};
}  // namespace

// An emulated processor with the image loaded, the stack, the sentinel and the host windows
// mapped and the hooks installed. Making one and translating the driver's code again costs far
// more than a short scenario, so an engine outlives its module and serves the next one: Reset
// puts back what a module may have changed (memory, windows, registers) and keeps the
// translated code.
//
// An engine counts instructions or does not, for life. Adding or removing the counting hook
// would mean translating the code again, and Unicorn keeps the space of dropped translations
// until its whole buffer (a gigabyte) is full: toggled per machine, memory grew by about 70 KB a
// machine and the engine crashed when the buffer filled.
struct EmulatedModule::Engine {
  // Memory of the emulated machine besides the host windows: memory of this program, lent to the
  // engine, so that the module reads, writes and compares it in place.
  struct Ram {
    const Region* start;  // what it holds when the engine is made or reset
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};

    uint32_t Size() const { return static_cast<uint32_t>(start->bytes.size()); }
    bool Holds(uint32_t address, size_t size) const {
      return address >= start->base && address - start->base <= Size() &&
             size <= Size() - (address - start->base);
    }
    uint8_t* At(uint32_t address) { return bytes.get() + (address - start->base); }
  };

  uc_engine* uc = nullptr;
  uc_context* registers = nullptr;  // as the engine was made
  std::vector<Ram> ram;
  HostWindow windows[kWindowCount];
  EmulatedModule* owner = nullptr;
  const std::shared_ptr<const LeModule> module;
  const std::vector<Region> starting_memory;  // the module as placed, the stack, the sentinel
  const bool counts;
  bool used = false;  // it has run, or taken a machine: its memory may differ from the start

  Engine(std::shared_ptr<const LeModule> loaded, bool counting)
      : module(std::move(loaded)), starting_memory(MakeRegions(*module)), counts(counting) {
    Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc), "opening the emulator");
    ++engines_opened;
    for (const Region& r : starting_memory) {
      Ram& lent = ram.emplace_back(Ram{&r});
      lent.bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, r.bytes.size())));
      if (!lent.bytes) throw std::bad_alloc();
      std::memcpy(lent.bytes.get(), r.bytes.data(), r.bytes.size());
      Check(uc_mem_map_ptr(uc, r.base, r.bytes.size(), r.protection, lent.bytes.get()),
            "mapping memory");
    }
    for (size_t i = 0; i < kWindowCount; ++i) {
      HostWindow& w = windows[i];
      w.engine = this;
      w.base = kWindowBase + static_cast<uint32_t>(i) * kPage;
      Check(uc_mmio_map(uc, w.base, kPage, HostWindow::Read, &w, HostWindow::Write, &w),
            "mapping host memory");
    }
    Hook(UC_HOOK_INSN, reinterpret_cast<void*>(OnIn), UC_X86_INS_IN, "hooking IN");
    Hook(UC_HOOK_INSN, reinterpret_cast<void*>(OnOut), UC_X86_INS_OUT, "hooking OUT");
    Hook(UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), 0, "hooking interrupts");
    if (counts) {
      uc_hook hook;
      Check(
          uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), this, 1, 0),
          "hooking every instruction");
      ++hooks_installed;
    }
    Check(uc_context_alloc(uc, &registers), "keeping the registers");
    Check(uc_context_save(uc, registers), "keeping the registers");
  }
  ~Engine() {
    uc_context_free(registers);
    uc_close(uc);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Hook(int type, void* callback, int instruction, const char* what) {
    uc_hook hook;
    uc_err err = instruction ? uc_hook_add(uc, &hook, type, callback, this, 1, 0, instruction)
                             : uc_hook_add(uc, &hook, type, callback, this, 1, 0);
    Check(err, what);
    ++hooks_installed;
  }

  // Writing the memory in place does not drop the code the engine translated from it; none goes
  // stale, as the image's code pages never differ.
  void Reset() {
    for (Ram& r : ram) CopyChangedPages(r, r.start->bytes.data());
    for (HostWindow& w : windows) {
      w.bytes = nullptr;
      w.size = 0;
    }
    Check(uc_context_restore(uc, registers), "restoring the registers");
    used = false;
  }

  // Makes this engine's machine what `from`'s is: its memory, its host windows and the
  // registers the image can change (it is built for the general registers only).
  void TakeMachineOf(const Engine& from) {
    used = true;
    for (size_t i = 0; i < ram.size(); ++i) CopyChangedPages(ram[i], from.ram[i].bytes.get());
    for (size_t i = 0; i < kWindowCount; ++i) {
      windows[i].bytes = from.windows[i].bytes;
      windows[i].size = from.windows[i].size;
    }
    for (int id :
         {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
          UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP, UC_X86_REG_EFLAGS}) {
      uint32_t value = 0;
      Check(uc_reg_read(from.uc, id, &value), "reading a register");
      Check(uc_reg_write(uc, id, &value), "writing a register");
    }
  }

  // Only the pages that differ are written, mostly one page of data and one of stack.
  static void CopyChangedPages(Ram& to, const uint8_t* from) {
    for (uint32_t offset = 0; offset < to.Size(); offset += kPage) {
      uint8_t* page = to.bytes.get() + offset;
      if (std::memcmp(page, from + offset, kPage) != 0) std::memcpy(page, from + offset, kPage);
    }
  }

  Ram* RamHolding(uint32_t address, size_t size) {
    for (Ram& r : ram) {
      if (r.Holds(address, size)) return &r;
    }
    return nullptr;
  }
};

void EmulatedModule::HostWindow::Fail(const char* what, uint64_t offset) const {
  engine->owner->Fail(std::string(what) + " outside the host memory at " + Hex(base + offset));
}

namespace {

// Engines that no module holds. Modules may live on several threads, so it is guarded.
class IdleEngines {
 public:
  // An idle engine that runs `module` as it is placed and counts instructions or not, as asked,
  // reset; or a new one.
  std::unique_ptr<EmulatedModule::Engine> Take(const std::shared_ptr<const LeModule>& module,
                                               bool counting) {
    std::unique_ptr<EmulatedModule::Engine> engine = TakeIdle(module.get(), counting);
    if (!engine) return std::make_unique<EmulatedModule::Engine>(module, counting);
    if (engine->used) engine->Reset();
    return engine;
  }
  void Keep(std::unique_ptr<EmulatedModule::Engine> engine) {
    std::lock_guard lock(mutex_);
    engines_.push_back(std::move(engine));
  }

 private:
  std::unique_ptr<EmulatedModule::Engine> TakeIdle(const LeModule* module, bool counting) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(engines_.rbegin(), engines_.rend(), [&](const auto& e) {
      return e->module.get() == module && e->counts == counting;
    });
    if (it == engines_.rend()) return nullptr;
    std::unique_ptr<EmulatedModule::Engine> engine = std::move(*it);
    engines_.erase(std::next(it).base());
    return engine;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<EmulatedModule::Engine>> engines_;
};

IdleEngines& Idle() {
  static IdleEngines idle;
  return idle;
}

// The link address of something the image holds, where the loader placed it.
uint32_t PlacedAddress(const LeModule& module, uint32_t link_address, const char* what) {
  std::optional<uint32_t> placed = module.Placed(link_address);
  if (!placed) throw EmulationFault(module.file + ": no object holds the " + what);
  return *placed;
}

}  // namespace

void EmulatedModule::CheckRunnable(const LeModule& module) {
  // The loader found the descriptor by its export; the image's symbols must agree, or the file
  // is another build's and the entry names and the state's address would mean nothing.
  const uint32_t linked_end = module.objects.back().link_base + module.objects.back().size;
  if (!module.Placed(image::kImageStart) || linked_end != image::kImageEnd ||
      module.Placed(image::kDescriptor) != module.descriptor || !module.Placed(image::kState))
    throw EmulationFault(module.file +
                         ": not this build's module: its objects or its descriptor "
                         "lie elsewhere than this build linked them");
  for (size_t i = 0; i < module.objects.size(); ++i) {
    const LoadedObject& o = module.objects[i];
    for (const Reserved& r : kReserved) {
      if (o.base < r.base + r.size && r.base < o.base + o.bytes.size())
        throw EmulationFault(module.file + ": placement: object " + std::to_string(i + 1) + " at " +
                             Hex(o.base) + " overlaps " + r.what + " at " + Hex(r.base));
    }
  }
}

std::shared_ptr<const LeModule> EmulatedModule::EmbeddedModule(const ObjectBases& bases) {
  static std::mutex mutex;
  static std::map<ObjectBases, std::shared_ptr<const LeModule>> loaded;
  std::lock_guard lock(mutex);
  std::shared_ptr<const LeModule>& module = loaded[bases];
  if (!module)
    module = std::make_shared<const LeModule>(LoadLeModule(image::kModule, "qor.vxd", bases));
  return module;
}

EmulatedModule::EmulatedModule(PortIo& io, HostServices& host, uint64_t instruction_limit,
                               std::shared_ptr<const LeModule> module)
    : io_(io),
      host_(host),
      instruction_limit_(instruction_limit),
      module_(module ? std::move(module) : EmbeddedModule()) {
  CheckRunnable(*module_);
  state_address_ = PlacedAddress(*module_, image::kState, "driver's state");
  for (size_t i = 0; i < kEntryCount; ++i) {
    entry_addresses_[i] = PlacedAddress(*module_, image::kEntryAddresses[i], "driver's entries");
  }
  engine_ = Idle().Take(module_, /*counting=*/false);
  engine_->owner = this;
  uc_ = engine_->uc;
  ReadGuest(module_->descriptor, &descriptor_, sizeof descriptor_);
  ReadGuest(state_address_, &image_state_, sizeof image_state_);
  state_ = image_state_;
}

EmulatedModule::~EmulatedModule() {
  engine_->owner = nullptr;
  Idle().Keep(std::move(engine_));
}

EmulatedModule::EngineUse EmulatedModule::EnginesUsed() {
  return {engines_opened.load(), hooks_installed.load()};
}

size_t EmulatedModule::MappedRegions() const {
  uc_mem_region* regions = nullptr;
  uint32_t count = 0;
  Check(uc_mem_regions(uc_, &regions, &count), "listing the mapped memory");
  uc_free(regions);
  return count;
}

std::optional<EntryId> EmulatedModule::EntryAt(CodeAddress address) {
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (entry_addresses_[i] == address) return static_cast<EntryId>(i);
  }
  return std::nullopt;
}

std::optional<uint64_t> EmulatedModule::InstructionsExecuted() const {
  if (!engine_->counts) return std::nullopt;
  return instructions_;
}

// The machine moves to an engine of the other kind; until the first call it is the one every
// engine starts with, so there is nothing to carry over.
void EmulatedModule::CountInstructions(bool on) {
  if (on == engine_->counts) return;
  if (running_) throw EmulationFault("counting switched from inside a host service");
  std::unique_ptr<Engine> next = Idle().Take(module_, on);
  if (engine_->used) next->TakeMachineOf(*engine_);
  next->owner = this;
  engine_->owner = nullptr;
  Idle().Keep(std::move(engine_));
  engine_ = std::move(next);
  uc_ = engine_->uc;
  instructions_ = 0;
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
  engine_->used = true;
  if (std::memcmp(&state_, &image_state_, sizeof state_) != 0) {
    WriteGuest(state_address_, &state_, sizeof state_);
  }
  const uint32_t return_address = kSentinel;
  WriteGuest(kStackTop - 4, &return_address, 4);
  WriteRegs(uc_, kGeneralIds, {regs.eax, regs.ebx, regs.ecx, regs.edx, regs.esi, regs.edi});
  WriteRegs(uc_, kFrameIds, {0, kStackTop - 4, eflags | kReservedFlag});

  fault_.clear();
  running_ = true;
  call_instructions_ = 0;
  // Unicorn keeps the limit with a hook of its own on every instruction; an engine that counts
  // keeps it in its counting hook instead, as two hooks per instruction cost about twice one.
  uc_err err = uc_emu_start(uc_, address, kSentinel, 0, engine_->counts ? 0 : instruction_limit_);
  running_ = false;
  const auto [eip, esp, flags] = ReadRegs(uc_, kEndIds);
  if (!fault_.empty()) throw EmulationFault(fault_ + " (EIP " + Hex(eip) + ")");
  if (err != UC_ERR_OK) {
    throw EmulationFault(std::string(uc_strerror(err)) + " (EIP " + Hex(eip) + ")");
  }
  if (eip != kSentinel) {
    throw EmulationFault("the call of " + Hex(address) + " did not return within " +
                         std::to_string(instruction_limit_) + " instructions (EIP " + Hex(eip) +
                         ")");
  }
  if (esp != kStackTop) {
    throw EmulationFault("the call of " + Hex(address) + " returned with the stack unbalanced");
  }

  const auto [eax, ebx, ecx, edx, esi, edi] = ReadRegs(uc_, kGeneralIds);
  regs = {eax, ebx, ecx, edx, esi, edi, (flags & kCarry) != 0};
  ReadGuest(state_address_, &image_state_, sizeof image_state_);
  state_ = image_state_;
}

void EmulatedModule::Fail(const std::string& why) {
  if (fault_.empty()) fault_ = why;
  uc_emu_stop(uc_);
}

// As Unicorn keeps the limit: the instruction past it is not executed, nor counted.
void EmulatedModule::OnInstruction(uc_engine* uc, uint64_t address, uint32_t, void* engine) {
  EmulatedModule* m = static_cast<Engine*>(engine)->owner;
  if (m->instruction_limit_ && ++m->call_instructions_ > m->instruction_limit_) {
    uc_emu_stop(uc);
    return;
  }
  if (InModule(*m->module_, address)) ++m->instructions_;
}

uint32_t EmulatedModule::OnIn(uc_engine*, uint32_t port, int size, void* engine) {
  auto* m = static_cast<Engine*>(engine)->owner;
  if (size != 1) {
    m->Fail("IN of " + std::to_string(size) + " bytes from port " + Hex(port));
    return 0xFFFFFFFF;
  }
  return m->io_.InByte(static_cast<uint16_t>(port));
}

void EmulatedModule::OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* engine) {
  auto* m = static_cast<Engine*>(engine)->owner;
  if (size == 1) {
    m->io_.OutByte(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
  } else if (size == 2) {
    m->io_.OutWord(static_cast<uint16_t>(port), static_cast<uint16_t>(value));
  } else {
    m->Fail("OUT of " + std::to_string(size) + " bytes to port " + Hex(port));
  }
}

// EIP already points past `int 0x20`, at the service number.
void EmulatedModule::OnInterrupt(uc_engine*, uint32_t number, void* engine) {
  auto* m = static_cast<Engine*>(engine)->owner;
  try {
    if (number != kServiceInterrupt) {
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
  const auto [eax, ebx, ecx, edx, esi, edi] = ReadRegs(uc_, kGeneralIds);
  switch (static_cast<EmulatedService>(number)) {
    case EmulatedService::kMapPhysToLinear:
      SetReg(UC_X86_REG_EAX, host_._MapPhysToLinear(eax, ecx, edx));
      return;
    case EmulatedService::kAllocateDeviceCbArea:
      SetReg(UC_X86_REG_EAX, host_._Allocate_Device_CB_Area(ecx, edx));
      return;
    case EmulatedService::kRegOpenKey: {
      std::string subkey = ReadGuestText(esi);
      RegistryKey handle;
      ReadGuest(edi, &handle, 4);
      uint32_t status = host_._RegOpenKey(eax, subkey.c_str(), &handle);
      WriteGuest(edi, &handle, 4);
      SetReg(UC_X86_REG_EAX, status);
      return;
    }
    case EmulatedService::kRegQueryValueEx: {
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
    case EmulatedService::kGetMiniDispatchTable: {
      MiniDispatchTable table = host_.VDD_Get_Mini_Dispatch_Table();
      uint32_t bytes = std::min<uint32_t>(table.count, kPage / 4) * 4;
      SetReg(UC_X86_REG_EDI,
             MapHostWindow(kDispatchWindow, reinterpret_cast<uint8_t*>(table.entries), bytes));
      SetReg(UC_X86_REG_ECX, table.count);
      return;
    }
    case EmulatedService::kTakeoverVgaPort:
      SetReg(UC_X86_REG_ECX, host_.VDD_Takeover_VGA_Port(static_cast<uint16_t>(edx), ecx));
      return;
    case EmulatedService::kGetSpecialVmIds: {
      SpecialVmIds ids = host_.VDD_Get_Special_VM_IDs();
      SetReg(UC_X86_REG_ESI, ids.first);
      SetReg(UC_X86_REG_EDI, ids.second);
      return;
    }
    case EmulatedService::kRegisterVirtualPort:
      host_.VDD_Register_Virtual_Port(static_cast<uint16_t>(edx), static_cast<uint8_t>(ecx));
      return;
    case EmulatedService::kGetDisplayInfo: {
      DISPLAYINFO record;
      ReadGuest(eax, record.bytes, sizeof record.bytes);
      host_.VDD_Get_DISPLAYINFO(&record, ecx);
      WriteGuest(eax, record.bytes, sizeof record.bytes);
      return;
    }
    case EmulatedService::kCallPortHandler: {
      CodeAddress handler;
      ReadGuest(Reg(UC_X86_REG_ESP), &handler, 4);
      port_handler_flags_ = Reg(UC_X86_REG_EFLAGS);
      Registers regs = ReadRegisters();
      host_.CallPortHandler(handler, regs);
      WriteRegisters(regs);
      return;
    }
    case EmulatedService::kControlBlock: {
      uint8_t* block = host_.ControlBlock(ebx, edx, ecx);
      SetReg(UC_X86_REG_EAX, block ? MapControlBlock(block, ecx) : 0);
      return;
    }
  }
  Fail("unknown host service " + Hex(number));
}

uint32_t EmulatedModule::MapHostWindow(size_t index, uint8_t* bytes, uint32_t size) {
  HostWindow& w = engine_->windows[index];
  w.bytes = bytes;
  w.size = std::min(size, kPage);
  return w.base;
}

// Control blocks stay where the host keeps them, so a block keeps its window from call to
// call; a new one takes the windows in turn.
uint32_t EmulatedModule::MapControlBlock(uint8_t* bytes, uint32_t size) {
  for (size_t i = kFirstBlockWindow; i < kWindowCount; ++i) {
    HostWindow& w = engine_->windows[i];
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
  const auto [eax, ebx, ecx, edx, esi, edi] = ReadRegs(uc_, kGeneralIds);
  return {eax, ebx, ecx, edx, esi, edi, (Reg(UC_X86_REG_EFLAGS) & kCarry) != 0};
}

void EmulatedModule::WriteRegisters(const Registers& regs) {
  WriteRegs(uc_, kGeneralIds, {regs.eax, regs.ebx, regs.ecx, regs.edx, regs.esi, regs.edi});
  uint32_t flags = Reg(UC_X86_REG_EFLAGS);
  SetReg(UC_X86_REG_EFLAGS, regs.carry ? flags | kCarry : flags & ~kCarry);
}

// The engine's memory is read and written in place; only the host windows go through it.
void EmulatedModule::ReadGuest(uint32_t address, void* to, size_t size) {
  if (Engine::Ram* ram = engine_->RamHolding(address, size)) {
    std::memcpy(to, ram->At(address), size);
    return;
  }
  if (size && uc_mem_read(uc_, address, to, size) != UC_ERR_OK) {
    throw EmulationFault("reading " + std::to_string(size) + " bytes at " + Hex(address));
  }
}

void EmulatedModule::WriteGuest(uint32_t address, const void* from, size_t size) {
  if (Engine::Ram* ram = engine_->RamHolding(address, size)) {
    std::memcpy(ram->At(address), from, size);
    return;
  }
  if (size && uc_mem_write(uc_, address, from, size) != UC_ERR_OK) {
    throw EmulationFault("writing " + std::to_string(size) + " bytes at " + Hex(address));
  }
}

std::string EmulatedModule::ReadGuestText(uint32_t address) {
  if (Engine::Ram* ram = engine_->RamHolding(address, kTextLimit)) {
    const char* start = reinterpret_cast<const char*>(ram->At(address));
    if (const void* end = std::memchr(start, 0, kTextLimit)) {
      return std::string(start, static_cast<const char*>(end));
    }
  }
  std::string text;  // text near the end of the memory, or none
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
