# Writes the i386 module file as a C++ byte array, with the link addresses of what the host's
# tests reach besides the exported descriptor taken from the image's symbols. Inputs: NM, ELF,
# BIN (the module file), HEADER, SOURCE.
execute_process(COMMAND ${NM} -S --defined-only ${ELF} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(entries "")
set(layout "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+) ([0-9a-f]+ )?[A-Za-z] (.+)$")
    continue()
  endif()
  set(value "0x${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" size)
  set(name "${CMAKE_MATCH_3}")
  if(name MATCHES "^qormini_entry_([0-9]+)$")
    string(APPEND entries "    {EntryName(EntryId{${CMAKE_MATCH_1}}), ${value}},\n")
  elseif(name MATCHES "^qormini_layout_(.+)$")
    string(APPEND layout "inline constexpr uint32_t ${CMAKE_MATCH_1} = ${value};\n")
  elseif(name STREQUAL "qormini_state")
    set(state "${value}")
    set(state_size "0x${size}")
  elseif(name STREQUAL "QORMINI_DDB")
    set(descriptor "${value}")
  elseif(name MATCHES "^__(image_start|image_end)$")
    set(${CMAKE_MATCH_1} "${value}")
  endif()
endforeach()
foreach(required state descriptor image_start image_end entries layout)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "i386 image: no ${required} among the symbols of ${ELF}")
  endif()
endforeach()

file(READ ${BIN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")

file(WRITE ${HEADER} "// Generated from the i386 image by embed_image.cmake. Do not edit.
#pragma once

#include <cstddef>
#include <cstdint>

#include \"driver/host/entries.h\"

namespace qormini::sim::i386_image {

inline constexpr uint32_t kImageStart = ${image_start};
inline constexpr uint32_t kImageEnd = ${image_end};  // end of .bss
// Link addresses: a loader that places the objects elsewhere moves them with their object.
inline constexpr uint32_t kDescriptor = ${descriptor};
inline constexpr uint32_t kState = ${state};
inline constexpr uint32_t kStateSize = ${state_size};

struct EntrySymbol {
  const char* name;
  uint32_t address;
};
// The thunk of each entry (qormini_entry_<EntryId>).
inline constexpr EntrySymbol kEntries[] = {
${entries}};

// Offsets of the DeviceState fields in the image, and its size.
namespace layout {
${layout}}  // namespace layout

// The module file, qor.vxd.
extern const uint8_t kModule[${byte_count}];

}  // namespace qormini::sim::i386_image
")
file(WRITE ${SOURCE} "// Generated from the i386 image by embed_image.cmake. Do not edit.
#include \"i386_image.h\"

namespace qormini::sim::i386_image {

const uint8_t kModule[${byte_count}] = {
${bytes}
};

}  // namespace qormini::sim::i386_image
")
