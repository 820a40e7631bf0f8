# Writes the i386 module file as a C++ byte array, with the link addresses of what the host's
# tests reach besides the exported descriptor taken from the image's symbols. Inputs: NM, ELF,
# BIN (the module file), HEADER, SOURCE.
execute_process(COMMAND ${NM} -S --defined-only ${ELF} OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(entry_count 0)
set(layout "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+) ([0-9a-f]+ )?[A-Za-z] (.+)$")
    continue()
  endif()
  set(value "0x${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" size)
  set(name "${CMAKE_MATCH_3}")
  if(name MATCHES "^qormini_entry_([0-9]+)$")
    set(entry_${CMAKE_MATCH_1} "${value}")
    if(CMAKE_MATCH_1 GREATER_EQUAL entry_count)
      math(EXPR entry_count "${CMAKE_MATCH_1} + 1")
    endif()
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
foreach(required state descriptor image_start image_end layout)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "i386 image: no ${required} among the symbols of ${ELF}")
  endif()
endforeach()
# The thunks' addresses in the order of EntryId: an entry without its thunk stops the build.
if(entry_count EQUAL 0)
  message(FATAL_ERROR "i386 image: no qormini_entry_<EntryId> among the symbols of ${ELF}")
endif()
set(entries "")
math(EXPR last_entry "${entry_count} - 1")
foreach(id RANGE ${last_entry})
  if(NOT DEFINED entry_${id})
    message(FATAL_ERROR "i386 image: no qormini_entry_${id} among the symbols of ${ELF}")
  endif()
  string(APPEND entries "    ${entry_${id}},  // ${id}\n")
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

// The thunk of each entry (qormini_entry_<EntryId>), indexed by EntryId.
inline constexpr uint32_t kEntryAddresses[] = {
${entries}};
static_assert(sizeof kEntryAddresses / sizeof kEntryAddresses[0] == kEntryCount,
              \"one thunk per entry\");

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
