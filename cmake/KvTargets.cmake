# kv_library_and_module(<name> SOURCES <file>... [LINKS <target>...] [TWINNED <target>...])
#
# The module's own code, compiled twice from one list of sources, so that the tests run the
# very code that ships:
#   <name>         a static library, compiled as library code (kv_library_code), that the tests,
#                  the testbed and the benchmarks link;
#   <name>_module  an OBJECT library, compiled as the module's code (kv_module_code), whose objects
#                  go into KVSERIAL.alt.
# Both have the calling folder as a PUBLIC include directory and link LINKS PUBLIC, in the order
# given. A name in LINKS that is also in TWINNED is another such pair: <name> links it as it is,
# <name>_module links its <target>_module instead, so no object compiled as library code enters
# the module.
function(kv_library_and_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS;TWINNED")
  set(module_links)
  foreach(link IN LISTS arg_LINKS)
    if(link IN_LIST arg_TWINNED)
      list(APPEND module_links ${link}_module)
    else()
      list(APPEND module_links ${link})
    endif()
  endforeach()

  add_library(${name} STATIC ${arg_SOURCES})
  kv_library_code(${name})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})

  add_library(${name}_module OBJECT ${arg_SOURCES})
  kv_module_code(${name}_module)
  target_link_libraries(${name}_module PUBLIC ${module_links})

  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_include_directories(${name}_module PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# What goes into KVSERIAL.alt runs in the host's process and brings no C++ runtime support with it.
# kv_module_code: how the module's own objects are compiled: no exceptions, no RTTI, a null check
#   after every operator new (whose forms all answer null when memory is short), and on
#   Windows no unwind tables, which nothing there would read (a debugger unwinds from the debug
#   information; on POSIX the sanitizers' unwinder reads them). A function-local static that
#   would need a guarded initialisation references the runtime's guard functions, which the
#   module's link does not provide.
# kv_library_code: the same code as the static libraries that the tests and the testbed link: no
#   exceptions either, but with RTTI, since the testbed's classes derive from the client's.
function(kv_library_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions)
endfunction()
function(kv_module_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fcheck-new)
  if(KV_WINDOWS)
    target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables)
  endif()
endfunction()

# kv_module_exports(<target>): links <target> with the module's export list: KVSERIAL.def (with
# --kill-at: undecorated names only) on Windows, kvserial.map on ELF (resources/).
function(kv_module_exports target)
  set(dir ${PROJECT_SOURCE_DIR}/resources)
  if(KV_WINDOWS)
    target_link_options(${target} PRIVATE ${dir}/KVSERIAL.def -Wl,--kill-at)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/KVSERIAL.def)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${dir}/kvserial.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/kvserial.map)
  endif()
endfunction()
