# What the plug-in library imports from the host and the seam, the process's
# unwinder among them (os/process_unwinder.h). The symbols of the C library
# are the loader's to find elsewhere; an unwinder's function under its own
# name cannot come from varnok, which carries the unwinder hidden: the check
# names it.
#   cmake -DNM=nm -DLIBRARY=libvarnokcollector.so -DOUTPUT=plugin_imports.rsp -P plugin_imports.cmake
#       writes the linker option that makes varnok export each of them
#       (--export-dynamic-symbol), and nothing else
#   cmake -DNM=nm -DLIBRARY=libvarnokcollector.so -DCHECK=varnok -P plugin_imports.cmake
#       fails, and removes varnok, when varnok does not export each of them
cmake_minimum_required(VERSION 3.18)
execute_process(COMMAND ${NM} -D --undefined-only -P ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the imports of ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(options "")
set(imports "")
set(count 0)
foreach(line ${lines})
  # "NAME U" (weak imports, "w", are the runtime's own)
  if(NOT line MATCHES "^([^ @]+) U")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  # The Windows functions (C names), the host's interface and the assertion
  # hook (C++ names in NQRVHLX20 and boost), and the unwinder's functions.
  if(name MATCHES "^[A-Z]" OR name MATCHES "^_Z(N|NK|TV|TI|TS)?(9NQRVHLX20|5boost)" OR
     name MATCHES "^(varnok)?_Unwind_")
    string(APPEND options "--export-dynamic-symbol=${name}\n")
    list(APPEND imports ${name})
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} imports nothing from the host or the seam: not the plug-in library?")
endif()
if(CHECK)
  execute_process(COMMAND ${NM} -D --defined-only -P ${CHECK} OUTPUT_VARIABLE exported RESULT_VARIABLE status)
  string(REGEX REPLACE " [^\n]*" "" exported "${exported}")
  string(REPLACE "\n" ";" exported "${exported}")
  set(missing "")
  foreach(name ${imports})
    list(FIND exported ${name} at)
    if(at EQUAL -1)
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing OR NOT status EQUAL 0)
    file(REMOVE ${CHECK})
    message(FATAL_ERROR "${CHECK} does not offer what ${LIBRARY} imports: ${missing}")
  endif()
else()
  file(WRITE ${OUTPUT}.tmp "${options}")
  file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
endif()
