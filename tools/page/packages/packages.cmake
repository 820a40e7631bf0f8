# The header-only libraries that qorsim uses, for the browser's build: Debian's packages as
# they are installed, without their configurations for this machine (toml++'s links its shared
# library). find_package() in tools/qorsim finds the configurations beside this file; each
# reaches only its own headers, through a folder of links, so that no header of this machine's
# C library comes in.
foreach(package tomlplusplus nlohmann_json CLI11)
  set(${package}_DIR ${CMAKE_CURRENT_LIST_DIR})
endforeach()

set(QORMINI_PAGE_PACKAGE_INCLUDE ${CMAKE_BINARY_DIR}/package-include)
# Makes the headers under /usr/include/`folder` reachable from the browser's build as <folder/...>.
function(qormini_page_package target folder)
  if(TARGET ${target})
    return()
  endif()
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: scripts/setup installs it")
  endif()
  file(MAKE_DIRECTORY ${QORMINI_PAGE_PACKAGE_INCLUDE})
  file(CREATE_LINK /usr/include/${folder} ${QORMINI_PAGE_PACKAGE_INCLUDE}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${QORMINI_PAGE_PACKAGE_INCLUDE})
endfunction()
