// The 32-bit image's one Device, and the way from an entry thunk to the adapter.
#include "driver/host/entries.h"
#include "driver/host/i386/state_layout.h"

// Entry thunks (thunks.S): each pushes its own address and enters the adapter below.
#define QORMINI_DECLARE_THUNK(name) extern "C" void qormini_entry_##name();
#define QORMINI_ENTRIES(X)     \
  X(ControlProcedure)          \
  X(MiscOutputTrap)            \
  X(OnDisplayDriverRegistered) \
  X(GetSaveAreaBank)           \
  X(SelectSaveAreaBank)        \
  X(RestoreBank)               \
  X(BeforeVgaMode)             \
  X(AfterVgaMode)              \
  X(BeforeHiResMode)           \
  X(AfterHiResMode)            \
  X(SaveVmRegisters)           \
  X(RestoreVmRegisters)        \
  X(NoOpEntry)                 \
  X(DeclineEntry)              \
  X(CrtcReadHook)              \
  X(CrtcWriteHook)             \
  X(SelectLatchBank)           \
  X(RestoreLatchBank)          \
  X(OnDisplayDriverDisabling)  \
  X(PrepareModeTiming)         \
  X(GetCurrentBank)            \
  X(GetVideoMemorySize)        \
  X(GetBankGeometry)           \
  X(GetChipId)
QORMINI_ENTRIES(QORMINI_DECLARE_THUNK)

namespace qormini {

// The record that the thunks build on the stack.
static_assert(sizeof(Registers) == 28);
static_assert(__builtin_offsetof(Registers, eax) == 0);
static_assert(__builtin_offsetof(Registers, ebx) == 4);
static_assert(__builtin_offsetof(Registers, ecx) == 8);
static_assert(__builtin_offsetof(Registers, edx) == 12);
static_assert(__builtin_offsetof(Registers, esi) == 16);
static_assert(__builtin_offsetof(Registers, edi) == 20);
static_assert(__builtin_offsetof(Registers, carry) == 24);
static_assert(sizeof(void*) == sizeof(CodeAddress), "the image is 32-bit code");

namespace {

// Constant-initialised: the image has no code that runs before the host's first call.
constinit PortIo port_io;
constinit HostServices host_services;

using Thunk = void (*)();

// Thunk of each entry, in the order of EntryId.
#define QORMINI_THUNK_ROW(name) qormini_entry_##name,
constexpr Thunk kThunks[] = {QORMINI_ENTRIES(QORMINI_THUNK_ROW)};
static_assert(sizeof(kThunks) / sizeof(kThunks[0]) == kEntryCount);

}  // namespace
}  // namespace qormini

// The driver's state, under a plain name so that a loader finds it.
extern "C" constinit qormini::DeviceState qormini_state;
constinit qormini::DeviceState qormini_state;

namespace qormini {
namespace {
constinit Device device{qormini_state, port_io, host_services};
}  // namespace

CodeAddress AddressOf(EntryId id) {
  return reinterpret_cast<CodeAddress>(kThunks[static_cast<size_t>(id)]);
}

bool EntryAt(CodeAddress address, EntryId* id) {
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (AddressOf(static_cast<EntryId>(i)) == address) {
      *id = static_cast<EntryId>(i);
      return true;
    }
  }
  return false;
}

}  // namespace qormini

// Called by every thunk with its own address and the host's registers.
extern "C" void qormini_i386_call_entry(qormini::CodeAddress thunk, qormini::Registers* regs) {
  qormini::EntryId id;
  if (qormini::EntryAt(thunk, &id)) qormini::CallEntry(qormini::device, id, *regs);
}

// Publishes the offset of every DeviceState field as an absolute symbol, so the emulator can
// check at its own compile time that it reads the record the way this code lays it out. The
// function itself is discarded by the link.
[[gnu::used, gnu::section(".discard.layout")]] static void PublishStateLayout() {
#define QORMINI_PUBLISH_OFFSET(field)                                            \
  asm volatile(".globl qormini_layout_" #field "\n\t.set qormini_layout_" #field \
               ", %c0" ::"i"(__builtin_offsetof(qormini::DeviceState, field)));
  QORMINI_DEVICE_STATE_FIELDS(QORMINI_PUBLISH_OFFSET)
  asm volatile(".globl qormini_layout_size\n\t.set qormini_layout_size, %c0" ::"i"(
      sizeof(qormini::DeviceState)));
}
