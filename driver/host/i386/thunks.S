// The host boundary of the 32-bit image. The host calls every entry with its inputs in EAX,
// EBX, ECX, EDX, ESI, EDI and the carry flag, and reads its outputs from the same registers.
// Each thunk hands the registers to the adapter (CallEntry in boundary.cpp, which knows each
// entry's convention) as a Registers record on the stack, then loads the record back:
//
//   esp+0   eax, ebx, ecx, edx, esi, edi   Registers
//   esp+24  carry (0 or 1)
//   esp+28  the host's flags on entry
//   esp+32  the thunk's own address
//   esp+36  the host's return address
//
// Flags come back as they went in, except the carry, which is the record's. The flags on entry
// are also kept for a port handler the entry hands on to, so that it gets every flag unchanged.
#include "driver/host/i386/services.h"

        .section .text.qormini.boundary, "ax"

        .macro ENTRY name
        .globl qormini_entry_\name
        .type qormini_entry_\name, @function
qormini_entry_\name:
        pushl $qormini_entry_\name
        jmp qormini_i386_enter
        .size qormini_entry_\name, . - qormini_entry_\name
        .endm

        ENTRY ControlProcedure
        ENTRY MiscOutputTrap
        ENTRY OnDisplayDriverRegistered
        ENTRY GetSaveAreaBank
        ENTRY SelectSaveAreaBank
        ENTRY RestoreBank
        ENTRY BeforeVgaMode
        ENTRY AfterVgaMode
        ENTRY BeforeHiResMode
        ENTRY AfterHiResMode
        ENTRY SaveVmRegisters
        ENTRY RestoreVmRegisters
        ENTRY NoOpEntry
        ENTRY DeclineEntry
        ENTRY CrtcReadHook
        ENTRY CrtcWriteHook
        ENTRY SelectLatchBank
        ENTRY RestoreLatchBank
        ENTRY OnDisplayDriverDisabling
        ENTRY PrepareModeTiming
        ENTRY GetCurrentBank
        ENTRY GetVideoMemorySize
        ENTRY GetBankGeometry
        ENTRY GetChipId

        .type qormini_i386_enter, @function
qormini_i386_enter:
        pushfl
        leal -28(%esp), %esp            // lea leaves the flags alone
        movl %eax, 0(%esp)
        movl %ebx, 4(%esp)
        movl %ecx, 8(%esp)
        movl %edx, 12(%esp)
        movl %esi, 16(%esp)
        movl %edi, 20(%esp)
        movl 28(%esp), %eax
        movl %eax, qormini_i386_entry_flags
        andl $1, %eax
        movl %eax, 24(%esp)
        cld                             // the compiled code expects the direction flag clear
        movl %esp, %eax
        pushl %eax                      // Registers*
        pushl 36(%esp)                  // the thunk's address
        call qormini_i386_call_entry
        addl $8, %esp
        movzbl 24(%esp), %eax
        andl $~1, 28(%esp)
        orl %eax, 28(%esp)
        movl 0(%esp), %eax
        movl 4(%esp), %ebx
        movl 8(%esp), %ecx
        movl 12(%esp), %edx
        movl 16(%esp), %esi
        movl 20(%esp), %edi
        leal 28(%esp), %esp
        popfl
        leal 4(%esp), %esp
        ret
        .size qormini_i386_enter, . - qormini_i386_enter

// void qormini_i386_call_port_handler(CodeAddress handler, Registers* regs)
// Passes the record's registers, the entry's flags and the record's carry to `handler` through
// the host, and stores the registers and carry the handler returns into the record.
        .globl qormini_i386_call_port_handler
        .type qormini_i386_call_port_handler, @function
qormini_i386_call_port_handler:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 24(%esp), %ebp             // regs
        pushl 20(%esp)                  // the handler, read by the host from the stack
        movl qormini_i386_entry_flags, %eax
        andl $~1, %eax
        movzbl 24(%ebp), %ecx
        orl %ecx, %eax
        pushl %eax
        movl 0(%ebp), %eax
        movl 4(%ebp), %ebx
        movl 8(%ebp), %ecx
        movl 12(%ebp), %edx
        movl 16(%ebp), %esi
        movl 20(%ebp), %edi
        popfl
        int $QORMINI_SERVICE_INTERRUPT
        .long QORMINI_SERVICE_CALL_PORT_HANDLER
        movl %eax, 0(%ebp)
        movl %ebx, 4(%ebp)
        movl %ecx, 8(%ebp)
        movl %edx, 12(%ebp)
        movl %esi, 16(%ebp)
        movl %edi, 20(%ebp)
        setc 24(%ebp)
        cld
        addl $4, %esp
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        ret
        .size qormini_i386_call_port_handler, . - qormini_i386_call_port_handler

        .bss
        .align 4
        .globl qormini_i386_entry_flags
qormini_i386_entry_flags:
        .skip 4

        .section .note.GNU-stack, "", @progbits
