# The MSVC-ABI proof of the collector, in the Linux build's test suite
# (tests/abi/): Debian's clang compiles the host interfaces and every source
# of the collector for x86_64-pc-windows-msvc, and the host interfaces and
# the plug-in object for x86_64-w64-mingw32, against the stand-in headers of
# tests/abi/stand-in (there is neither MSVC's standard library nor the
# Windows SDK here), dumping the vftable layouts. test_abi compares them with
# the host's slot table and reads the names the objects take from the host.
# The compile is strict (warnings are errors, GNU extensions and
# variable-length arrays warned about): the collector's sources must build
# for MSVC's ABI. Included from tests/CMakeLists.txt.

find_program(VARNOK_ABI_CLANG NAMES clang++ clang++-14 clang++-15 clang++-16)
find_program(VARNOK_ABI_NM NAMES llvm-nm llvm-nm-14 llvm-nm-15 llvm-nm-16)
find_program(VARNOK_ABI_READOBJ NAMES llvm-readobj llvm-readobj-14 llvm-readobj-15 llvm-readobj-16)
if(NOT VARNOK_ABI_CLANG OR NOT VARNOK_ABI_NM OR NOT VARNOK_ABI_READOBJ)
  message(FATAL_ERROR "The MSVC-ABI tests (tests/abi) need clang++, llvm-nm and llvm-readobj (Debian packages clang, llvm)")
endif()
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()

set(ABI_DIR ${CMAKE_BINARY_DIR}/abi)
set(ABI_STAND_IN ${PROJECT_SOURCE_DIR}/tests/abi/stand-in)

# abi_compile(TARGET SOURCE NAME [FLAG...]): SOURCE preprocessed for TARGET (msvc or
# mingw) into abi/TARGET/NAME.ii, what its lines mark as the code that
# target compiles, and compiled into NAME.obj, its vftable layouts in
# NAME.vtables.
set(ABI_PREPROCESS_FLAGS -std=c++17 -nostdinc++ -nostdlibinc -isystem ${ABI_STAND_IN}
  -isystem ${ABI_STAND_IN}/windows -I${PROJECT_SOURCE_DIR} -DBOOST_ENABLE_ASSERT_HANDLER
  "-DVARNOK_VERSION_TEXT=\"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\"")
set(ABI_COMPILE_FLAGS -std=c++17 -Wall -Wextra -Wpedantic -Wgnu -Wvla -Werror -Xclang -fdump-vtable-layouts)
set(ABI_OUTPUTS "")
function(abi_compile target source name)
  if(target STREQUAL "msvc")
    set(triple x86_64-pc-windows-msvc)
  else()
    set(triple x86_64-w64-mingw32)
  endif()
  set(stem ${ABI_DIR}/${target}/${name})
  add_custom_command(OUTPUT ${stem}.ii ${stem}.obj ${stem}.vtables
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ABI_DIR}/${target}
    COMMAND ${VARNOK_ABI_CLANG} --target=${triple} ${ABI_PREPROCESS_FLAGS} ${ARGN} -E -MD -MF ${stem}.d -MT ${stem}.ii
            ${source} -o ${stem}.ii
    COMMAND sh -c "exec \"$0\" \"$@\" >'${stem}.vtables'" ${VARNOK_ABI_CLANG} --target=${triple} ${ABI_COMPILE_FLAGS}
            -c ${stem}.ii -o ${stem}.obj
    DEPENDS ${source}
    DEPFILE ${stem}.d
    COMMENT "Compiling ${name} for the ${target} ABI"
    VERBATIM)
  set(ABI_OUTPUTS ${ABI_OUTPUTS} ${stem}.ii ${stem}.obj ${stem}.vtables PARENT_SCOPE)
endfunction()

abi_compile(msvc ${PROJECT_SOURCE_DIR}/tests/abi/layout/host_interfaces.cpp host_interfaces)
abi_compile(mingw ${PROJECT_SOURCE_DIR}/tests/abi/layout/host_interfaces.cpp host_interfaces)
abi_compile(mingw ${PROJECT_SOURCE_DIR}/plugin/tape_plugin_callbacks.cpp plugin_object)
set(ABI_PLUGIN_OBJECTS "")
foreach(source ${PRODUCT_SOURCES} ${LIBRARY_ENTRY_SOURCE})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  string(REGEX REPLACE "\\.cpp$" "" name "${relative}")
  string(REPLACE "/" "_" name "${name}")
  abi_compile(msvc ${source} ${name})
  list(APPEND ABI_PLUGIN_OBJECTS ${ABI_DIR}/msvc/${name}.obj)
endforeach()
# The reference host's objects that define its value and exception types,
# built as the host's own build is (HLXCORE_BUILD): what they export. (The
# rest of the host needs more of the standard library than the stand-ins.)
set(ABI_HOST_OBJECTS "")
foreach(name cim_type cim_value)
  abi_compile(msvc ${PROJECT_SOURCE_DIR}/host/${name}.cpp host_${name} -DHLXCORE_BUILD)
  list(APPEND ABI_HOST_OBJECTS ${ABI_DIR}/msvc/host_${name}.obj)
endforeach()
list(JOIN ABI_HOST_OBJECTS "\n" objects)
file(WRITE ${ABI_DIR}/host_objects.txt "${objects}\n")

# The collector's objects, one a line, for test_abi (each NAME.obj beside
# its NAME.ii).
list(JOIN ABI_PLUGIN_OBJECTS "\n" objects)
file(WRITE ${ABI_DIR}/plugin_objects.txt "${objects}\n")

add_custom_target(abi_objects ALL DEPENDS ${ABI_OUTPUTS})
add_dependencies(test_abi abi_objects)
target_compile_definitions(test_abi PRIVATE VARNOK_ABI_DIR="${ABI_DIR}" VARNOK_LLVM_NM="${VARNOK_ABI_NM}"
  VARNOK_LLVM_READOBJ="${VARNOK_ABI_READOBJ}")
