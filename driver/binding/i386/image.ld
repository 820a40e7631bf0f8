/* The 32-bit image, linked at a fixed address as two objects on pages of their own: the code
   (.text), then the data, which starts with the device descriptor (the host writes its first
   field) and holds the constants, the writable data and .bss. The relocations are kept in the
   ELF file (-q), so that the module writer can make the loader's fixups from them and the
   objects can be placed anywhere. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(qormini_entry_0)  /* the thunk of the control procedure, EntryId 0 */

SECTIONS
{
  . = 0x00100000;
  __image_start = .;
  __code_start = .;
  .text : { *(.text .text.*) }
  __code_end = .;
  . = ALIGN(4096);
  __data_start = .;
  .ddb : { KEEP(*(.qormini.ddb)) }
  .rodata : { *(.rodata .rodata.*) }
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
  __data_end = .;
  __image_end = .;

  /DISCARD/ : { *(.discard.*) *(.eh_frame*) *(.comment) *(.note*) *(.got*) *(.interp) *(.dynamic) }
}
