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
