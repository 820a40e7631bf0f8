// The 32-bit image's one Device, its device descriptor, and the thunk through which the host
// calls each entry.
#include "driver/host/boundary.h"
#include "driver/host/i386/services.h"
#include "driver/host/i386/state_layout.h"
#include "driver/init/descriptor.h"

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
// Constant, so that the compiled code reaches the state at its fixed address rather than
// through the references held here.
constexpr Device device{qormini_state, port_io, host_services};

// Takes the frame in EAX (the thunk's ESP), which spares the thunk a push and a pop.
template <typename Binding>
[[gnu::regparm(1)]] void Adapter(PushedRegisters& frame) {
  AdaptEntry<Binding>(const_cast<Device&>(device), frame);
}

constexpr bool Names(const HostRegister (&registers)[kMaxEntryRegisters], HostRegister reg) {
  for (HostRegister r : registers) {
    if (r == reg) return true;
  }
  return false;
}

// The registers that compiled code may change (EAX, ECX and EDX in the i386 calling
// convention); it keeps EBX, ESI, EDI and EBP itself.
constexpr bool CompiledCodeMayChange(HostRegister reg) {
  return reg == HostRegister::kNone || reg == HostRegister::kEax || reg == HostRegister::kEcx ||
         reg == HostRegister::kEdx;
}

// A query: an entry that answers in registers compiled code may change and sets or clears the
// carry. Its thunk needs neither the host's registers nor its flags on the stack.
constexpr bool IsQuery(const EntryConvention& c) {
  for (size_t i = 0; i < kMaxEntryRegisters; ++i) {
    if (!CompiledCodeMayChange(c.reads[i]) || !CompiledCodeMayChange(c.writes[i])) return false;
  }
  return CountOf(c.writes) > 0 && (c.carry == CarryOut::kClear || c.carry == CarryOut::kSet);
}

// A query's registers as its thunk hands them over; its row names no other.
struct QueryFrame {
  uint32_t eax, ebx = 0, ecx, edx, esi = 0, edi = 0;
};

// The query's thunk sets the carry, from the row.
void SetCarry(QueryFrame&, bool) {}

// Compiled code returns two registers, EAX and EDX (a record of two words, with
// -freg-struct-return): an answer in ECX waits here for the thunk.
struct EaxEdx {
  uint32_t eax, edx;
};
constinit uint32_t answer_ecx;

// Takes EAX, EDX and ECX as the host gave them and returns EAX and EDX, each as the row writes
// it or as it came.
template <typename Binding>
[[gnu::regparm(3)]] EaxEdx QueryAdapter(uint32_t eax, uint32_t edx, uint32_t ecx) {
  QueryFrame frame{.eax = eax, .ecx = ecx, .edx = edx};
  AdaptEntry<Binding>(const_cast<Device&>(device), frame);
  if constexpr (Names(Binding::convention.writes, HostRegister::kEcx)) answer_ecx = frame.ecx;
  return {frame.eax, frame.edx};
}

// An entry as the host calls it, in one of three shapes chosen by its row.
//
// A query's thunk clears the direction flag for the compiled code, keeps ECX on the stack if
// the answer leaves it alone, calls the adapter with the host's registers as they are, loads
// an answer in ECX, and sets or clears the carry. The host reads no other flag of a query:
// they come back as the code left them, the direction flag clear.
//
// Any other entry's thunk keeps the host's flags and registers on the stack, clears the
// direction flag, and runs the entry's adapter on them; the host gets back every register and
// flag as the adapter left them. The trap of port 0x3C2 then hands the access on to the
// previous handler (service 10, which finds the handler on the stack) with the host's
// registers and flags, and returns what that handler returns.
template <typename Binding>
[[gnu::naked]] void Thunk() {
  constexpr const EntryConvention& row = Binding::convention;
  if constexpr (IsQuery(row)) {
    asm(".globl qormini_entry_%c[id]\n"
        "qormini_entry_%c[id]:\n\t"
        "cld\n\t"
        ".if %c[keep_ecx]\n\tpushl %%ecx\n\t.endif\n\t"
        "call %c[adapter]\n\t"
        ".if %c[keep_ecx]\n\tpopl %%ecx\n\t.else\n\tmovl %c[answer_ecx], %%ecx\n\t.endif\n\t"
        ".if %c[set_carry]\n\tstc\n\t.else\n\tclc\n\t.endif\n\t"
        "ret"
        :
        : [id] "i"(static_cast<uint32_t>(Binding::id)), [adapter] "i"(&QueryAdapter<Binding>),
          [keep_ecx] "i"(!Names(row.writes, HostRegister::kEcx)), [answer_ecx] "i"(&answer_ecx),
          [set_carry] "i"(row.carry == CarryOut::kSet));
  } else if constexpr (row.carry == CarryOut::kHandedOn) {
    asm(".globl qormini_entry_%c[id]\n"
        "qormini_entry_%c[id]:\n\t"
        "pushfl\n\t"
        "pushal\n\t"
        "cld\n\t"
        "movl %%esp, %%eax\n\t"
        "call %c[adapter]\n\t"
        "popal\n\t"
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
    asm(".globl qormini_entry_%c[id]\n"
        "qormini_entry_%c[id]:\n\t"
        "pushfl\n\t"
        "pushal\n\t"
        "cld\n\t"
        "movl %%esp, %%eax\n\t"
        "call %c[adapter]\n\t"
        "popal\n\t"
        "popfl\n\t"
        "ret"
        :
        : [id] "i"(static_cast<uint32_t>(Binding::id)), [adapter] "i"(&Adapter<Binding>));
  }
}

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
#define QORMINI_PUBLISH_OFFSET(field)                                            \
  asm volatile(".globl qormini_layout_" #field "\n\t.set qormini_layout_" #field \
               ", %c0" ::"i"(__builtin_offsetof(qormini::DeviceState, field)));
  QORMINI_DEVICE_STATE_FIELDS(QORMINI_PUBLISH_OFFSET)
  asm volatile(".globl qormini_layout_size\n\t.set qormini_layout_size, %c0" ::"i"(
      sizeof(qormini::DeviceState)));
}
