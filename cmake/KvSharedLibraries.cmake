# The shared libraries of the testbed and the tests: the stand-in WKVIPC32.DLL and its variants,
# and the small DLLs that the loader tests load.

# kv_wkvipc_variant_dir(<variant> <var>): the folder of variant <variant> of the stand-in,
# <build>/bin/variants/<variant>.
function(kv_wkvipc_variant_dir variant outvar)
  set(${outvar} ${KV_BIN}/variants/${variant} PARENT_SCOPE)
endfunction()

# wkvipc_library(<target> <output folder> <exports...>): WKVIPC32.DLL exporting exactly the
# given names, undecorated.
function(wkvipc_library target folder)
  set(exports ${ARGN})
  add_library(${target} SHARED)
  target_link_libraries(${target} PUBLIC wkvipc32_objects)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME WKVIPC32 SUFFIX .DLL
    RUNTIME_OUTPUT_DIRECTORY ${folder}
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${target})
  if(KV_WINDOWS)
    set(lines "LIBRARY \"WKVIPC32.DLL\"\nEXPORTS\n")
    foreach(export IN LISTS exports)
      if(export STREQUAL "WkvipcOrdinal5@4")
        string(APPEND lines "  ${export} @5\n")
      elseif(export STREQUAL "WkvipcOrdinal6@4")
        string(APPEND lines "  ${export} @6\n")
      else()
        string(APPEND lines "  ${export}\n")
      endif()
    endforeach()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(GENERATE OUTPUT ${def} CONTENT "${lines}")
    target_link_options(${target} PRIVATE ${def} -Wl,--kill-at)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    # The linker's own import library names the undecorated exports, which stdcall callers
    # cannot link against; dlltool -k makes one that maps the decorated names onto them.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -D WKVIPC32.DLL -l $<TARGET_LINKER_FILE:${target}>
      VERBATIM)
  else()
    set(lines "{\n  global:\n")
    foreach(export IN LISTS exports)
      string(REGEX REPLACE "@[0-9]+$" "" name ${export})
      string(APPEND lines "    ${name};\n")
    endforeach()
    string(APPEND lines "  local: *;\n};\n")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(GENERATE OUTPUT ${script} CONTENT "${lines}")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()

# kv_loader_test_module(<target> [NAME <file name>] [FOLDER <dir>] [DEF <.def>] [RC <.rc>]
#                       [STRINGS <sources>] SOURCES <files...> [LIBS <targets...>]
#                       [DEFINITIONS <definitions...>]): a DLL for the loader tests: <NAME>.DLL in
# FOLDER, its exports named by DEF (undecorated) and its resources from RC on Windows, the
# string table from STRINGS on POSIX.
function(kv_loader_test_module target)
  cmake_parse_arguments(ARG "" "NAME;FOLDER;DEF;RC;STRINGS" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_NAME} PREFIX "" SUFFIX ".DLL")
  if(ARG_FOLDER)
    # A DLL goes to the runtime folder on Windows and to the library folder on POSIX; the import
    # library of each target gets a folder of its own, apart from its namesake's.
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${ARG_FOLDER}
      LIBRARY_OUTPUT_DIRECTORY ${ARG_FOLDER}
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lib-${target})
  endif()
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(KV_WINDOWS)
    # Exports named by the .def, undecorated, with no Name@N alias beside them.
    target_sources(${target} PRIVATE ${ARG_DEF} ${ARG_RC})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  else()
    target_sources(${target} PRIVATE ${ARG_STRINGS})
    target_link_libraries(${target} PRIVATE win32posix)
  endif()
endfunction()
