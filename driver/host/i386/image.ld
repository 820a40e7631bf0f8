/* The 32-bit image: one flat block loaded at a fixed address, descriptor first. Code and
   constants come before the writable data, which starts on its own page. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(qormini_entry_0)  /* the thunk of the control procedure, EntryId 0 */

SECTIONS
{
  . = 0x00100000;
  __image_start = .;
  .ddb : { KEEP(*(.qormini.ddb)) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.*) }

  /* Code that would have to run before the first call: there must be none. */
  .init_array : {
    __static_init_start = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*))
    __static_init_end = .;
  }
  ASSERT(__static_init_end == __static_init_start,
         "qormini image: static constructors or destructors (.init_array/.ctors) are not allowed")

  .bss : {
    *(.bss .bss.* COMMON)
  }
  __image_end = .;

  /DISCARD/ : { *(.discard.*) *(.eh_frame*) *(.comment) *(.note*) *(.got*) *(.interp) *(.dynamic) }
}
