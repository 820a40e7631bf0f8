// The 32-bit image's one Device, its device descriptor, and the thunk through which the host
// calls each entry.
#include "driver/binding/boundary.h"
#include "driver/binding/descriptor.h"
#include "driver/host/i386/services.h"
#include "driver/state/device_state_fields.h"

// The driver's state, under a plain name so that a loader finds it.
extern "C" constinit qormini::DeviceState qormini_state;
constinit qormini::DeviceState qormini_state;

namespace qormini {

static_assert(sizeof(void*) == sizeof(CodeAddress), "the image is 32-bit code");

// The host's registers as a thunk leaves them on the stack: PUSHFD, then PUSHAD.
struct PushedRegisters {
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint32_t flags;  // the host's, given back on return
};
static_assert(sizeof(PushedRegisters) == 36);

void SetCarry(PushedRegisters& frame, bool carry) {
  constexpr uint32_t kCarryFlag = 1;
  frame.flags = (frame.flags & ~kCarryFlag) | (carry ? kCarryFlag : 0);
}

namespace {

// Constant-initialised: the image has no code that runs before the host's first call.
constinit PortIo port_io;
constinit HostServices host_services;

// Takes the frame in EAX (the thunk's ESP), which spares the thunk a push and a pop. The Device
// is made here from the image's fixed objects: where the routine is inlined, the compiled code
// reaches the state at its fixed address.
template <typename Binding>
[[gnu::regparm(1)]] void Adapter(PushedRegisters& frame) {
  Device device{qormini_state, port_io, host_services};
  AdaptEntry<Binding>(device, frame);
}

// What every thunk starts with: it keeps the host's flags and registers on the stack, clears
// the direction flag for the compiled code, runs the entry's adapter on them and takes the
// registers back as the adapter left them. Its operands are [id] and [adapter].
#define QORMINI_THUNK_PROLOGUE    \
  ".globl qormini_entry_%c[id]\n" \
  "qormini_entry_%c[id]:\n\t"     \
  "pushfl\n\t"                    \
  "pushal\n\t"                    \
  "cld\n\t"                       \
  "movl %%esp, %%eax\n\t"         \
  "call %c[adapter]\n\t"          \
  "popal\n\t"

// An entry as the host calls it, in one of two shapes chosen by its row.
//
// Every entry's thunk gives the host back its flags as the adapter left them. The trap of port
// 0x3C2 instead hands the access on to the previous handler (service 10, which finds the
// handler on the stack) with the host's registers and flags, and returns what that handler
// returns.
template <typename Binding>
[[gnu::naked]] void Thunk() {
  if constexpr (Binding::convention.carry == CarryOut::kHandedOn) {
    asm(QORMINI_THUNK_PROLOGUE
        "pushl %c[handler]\n\t"
        "pushl 4(%%esp)\n\t"
        "popfl\n\t"
        "int %[interrupt]\n\t"
        ".long %c[service]\n\t"
        "leal 8(%%esp), %%esp\n\t"
        "ret"
        :
        : [id] "i"(static_cast<uint32_t>(Binding::id)), [adapter] "i"(&Adapter<Binding>),
          [handler] "i"(&qormini_state.PreviousMiscOutputHandler),
          [interrupt] "i"(QORMINI_SERVICE_INTERRUPT),
          [service] "i"(static_cast<uint32_t>(HostService::kCallPortHandler)));
  } else {
    asm(QORMINI_THUNK_PROLOGUE
        "popfl\n\t"
        "ret"
        :
        : [id] "i"(static_cast<uint32_t>(Binding::id)), [adapter] "i"(&Adapter<Binding>));
  }
}

#undef QORMINI_THUNK_PROLOGUE

using ThunkAddress = void (*)();

template <typename List>
struct Thunks;

// The thunk of each entry, in the order of EntryId.
template <typename... Bindings>
struct Thunks<EntryList<Bindings...>> {
  static constexpr ThunkAddress rows[] = {Thunk<Bindings>...};
};

constexpr ThunkAddress ThunkOf(EntryId id) {
  return Thunks<EntryRoutines>::rows[static_cast<size_t>(id)];
}

}  // namespace

CodeAddress AddressOf(EntryId id) {
  return reinterpret_cast<CodeAddress>(ThunkOf(id));
}

}  // namespace qormini

// The device descriptor, first in the image (see image.ld). The thunk's address is a link-time
// constant, so the record is static data; the link check would catch it if it ever needed code
// to fill it.
extern "C" [[gnu::section(".qormini.ddb"), gnu::used]] const qormini::DeviceDescriptor QORMINI_DDB =
    qormini::MakeDeviceDescriptor(reinterpret_cast<qormini::CodeAddress>(
        qormini::ThunkOf(qormini::EntryId::kControlProcedure)));

// Publishes the offset of every DeviceState field as an absolute symbol, so the emulator can
// check at its own compile time that it reads the record the way this code lays it out. The
// function itself is discarded by the link.
[[gnu::used, gnu::section(".discard.layout")]] static void PublishStateLayout() {
#define QORMINI_PUBLISH_OFFSET(field, shown)                                     \
  asm volatile(".globl qormini_layout_" #field "\n\t.set qormini_layout_" #field \
               ", %c0" ::"i"(__builtin_offsetof(qormini::DeviceState, field)));
  QORMINI_DEVICE_STATE_FIELDS(QORMINI_PUBLISH_OFFSET)
  asm volatile(".globl qormini_layout_size\n\t.set qormini_layout_size, %c0" ::"i"(
      sizeof(qormini::DeviceState)));
}
