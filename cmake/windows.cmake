# The Windows build (cross build with mingw-w64, cmake/toolchain-mingw64.cmake):
#   bin/varnokcollector.dll  the collector, calling the real Windows API
#   bin/hlxcore.dll          the reference host
#   bin/varnok_smoke_host.exe  loads the collector as a host does and runs one
#                            query of each kind (scripts/windows-smoke.sh)
#   bin/varnok.exe           the varnok command, on the drives of the machine it runs on
#   bin/varnok_version_check.exe  reads the modules' version resources back
#   bin/varnok_hold_file.exe holds a file open while the smoke run replaces it
# The modules are stripped; MODULE.debug beside each holds its debug information.
# The collector and the host are built from the same sources as on Linux
# (cmake/sources.cmake); os/seam.cpp and os/sim/ are not built: os/ hands the
# product the system's own headers. Included from the top-level CMakeLists.txt.
#
# This build is in mingw-w64's C++ ABI (Itanium's): the DLL loads into the
# reference host built here and varnok.exe, never into the vendor's host,
# which is built with MSVC. Built by MSVC or clang-cl instead, the build is
# cmake/windows-msvc.cmake, the collector in the vendor's host's ABI.
if(MSVC)
  include(${PROJECT_SOURCE_DIR}/cmake/windows-msvc.cmake)
  return()
endif()

option(VARNOK_WERROR "Treat warnings as errors" OFF)
enable_language(RC)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

add_compile_options(-Wall -Wextra)
if(VARNOK_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_definitions(BOOST_ENABLE_ASSERT_HANDLER)
include_directories(${PROJECT_SOURCE_DIR})

# The compiler's runtime (libgcc, libstdc++, winpthread) goes into every
# module: Windows, or Wine, needs nothing beside the two DLLs.
add_link_options(-static)

# Boost and CLI11 are used header-only. The build machine's headers of each
# are seen through a directory of their own, so that no other header of the
# build machine is.
set(VARNOK_HEADER_VIEW ${CMAKE_BINARY_DIR}/build-machine-headers)
file(MAKE_DIRECTORY ${VARNOK_HEADER_VIEW})
foreach(entry "boost:boost/shared_ptr.hpp:libboost-dev" "CLI:CLI/CLI.hpp:libcli11-dev")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 directory)
  list(GET entry 1 header)
  list(GET entry 2 package)
  unset(root CACHE)
  find_path(root ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT root)
    message(FATAL_ERROR "${header} not found (Debian package ${package})")
  endif()
  file(CREATE_LINK ${root}/${directory} ${VARNOK_HEADER_VIEW}/${directory} SYMBOLIC)
endforeach()
unset(root CACHE)
add_library(varnokboost INTERFACE)
target_include_directories(varnokboost SYSTEM INTERFACE ${VARNOK_HEADER_VIEW})

# Every constant, type, structure and field of os/win_*_layout.inc must be
# compared in os/win_layout_check.cpp.
set(LAYOUT_CHECK_SOURCE ${PROJECT_SOURCE_DIR}/os/win_layout_check.cpp)
file(READ ${LAYOUT_CHECK_SOURCE} LAYOUT_CHECK_TEXT)
file(GLOB LAYOUT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/os/win_*_layout.inc)
set(LAYOUT_UNCHECKED "")
foreach(layout ${LAYOUT_FILES})
  file(STRINGS ${layout} LAYOUT_LINES)
  set(structure "")
  foreach(line IN LISTS LAYOUT_LINES)
    set(wanted "")
    if(line MATCHES "^#define ([A-Za-z_0-9]+) ")
      set(wanted "X(${CMAKE_MATCH_1})")
    elseif(line MATCHES "^(struct|enum) ([A-Za-z_0-9]+) {(.*)")
      set(structure ${CMAKE_MATCH_2})
      set(wanted "VARNOK_SAME_SIZE(${structure})")
      set(rest "${CMAKE_MATCH_3}")
      # Enumerators declared on the same line.
      string(REGEX MATCHALL "[A-Za-z_0-9]+ =" enumerators "${rest}")
      foreach(enumerator ${enumerators})
        string(REPLACE " =" "" enumerator "${enumerator}")
        string(FIND "${LAYOUT_CHECK_TEXT}" "VARNOK_SAME_ENUMERATOR(${enumerator})" at)
        if(at EQUAL -1)
          list(APPEND LAYOUT_UNCHECKED "VARNOK_SAME_ENUMERATOR(${enumerator})")
        endif()
      endforeach()
      if(rest MATCHES "}")
        set(structure "")
      endif()
    elseif(line MATCHES "^}")
      set(structure "")
    elseif(structure AND line MATCHES "^    [^/]*[ *]([A-Za-z_0-9]+)(\\[[^]]*\\])?;")
      set(wanted "VARNOK_SAME_FIELD(${structure}, ${CMAKE_MATCH_1})")
    elseif(line MATCHES "^typedef [^(]*\\(WINAPI\\* ([A-Za-z_0-9]+)\\)")
      set(wanted "VARNOK_SAME_TYPE(${CMAKE_MATCH_1})")
    elseif(line MATCHES "^typedef (.*);$")
      # typedef TYPE NAME, NAME...;
      string(REGEX MATCHALL "[A-Za-z_0-9]+(,|$)" names "${CMAKE_MATCH_1}")
      foreach(name ${names})
        string(REPLACE "," "" name "${name}")
        string(FIND "${LAYOUT_CHECK_TEXT}" "VARNOK_SAME_TYPE(${name})" at)
        if(at EQUAL -1)
          list(APPEND LAYOUT_UNCHECKED "VARNOK_SAME_TYPE(${name})")
        endif()
      endforeach()
    endif()
    if(wanted)
      string(FIND "${LAYOUT_CHECK_TEXT}" "${wanted}" at)
      if(at EQUAL -1)
        list(APPEND LAYOUT_UNCHECKED "${wanted}")
      endif()
    endif()
  endforeach()
endforeach()
if(LAYOUT_UNCHECKED)
  list(JOIN LAYOUT_UNCHECKED "\n  " unchecked)
  message(FATAL_ERROR "os/win_layout_check.cpp does not compare:\n  ${unchecked}")
endif()

# The layout comparison: compiles to nothing; a difference fails the build.
add_library(varnoklayoutcheck OBJECT os/win_layout_check.cpp)

# The reference host as hlxcore.dll. It exports what its own objects define
# (the plug-in calls TRootObject, the value and exception types and
# boost::assertion_failed), nothing of the runtime libraries linked into it.
# (Not "--exclude-libs,ALL": the Makefile generator hands the DLL's own
# objects to the linker as an archive.)
add_library(hlxcore SHARED ${HOST_SOURCES})
set_target_properties(hlxcore PROPERTIES PREFIX "")
# hostapi/hlxcore_api.h: the host's own build exports what it declares.
target_compile_definitions(hlxcore PRIVATE HLXCORE_BUILD)
target_link_libraries(hlxcore PUBLIC varnokboost)
target_link_options(hlxcore PRIVATE -Wl,--export-all-symbols
  -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libpthread.a:libmingwex.a:libmingw32.a)

# The collector: the same product sources as the Linux build. It exports
# nothing; the loader's attach notification (DllMain) registers it.
add_library(varnokproduct STATIC ${PRODUCT_SOURCES})
target_link_libraries(varnokproduct PUBLIC hlxcore setupapi cfgmgr32 advapi32 version)

add_library(varnokcollector SHARED ${LIBRARY_ENTRY_SOURCE})
set_target_properties(varnokcollector PROPERTIES PREFIX "")
target_link_libraries(varnokcollector PRIVATE -Wl,--whole-archive varnokproduct -Wl,--no-whole-archive
  hlxcore setupapi cfgmgr32 advapi32 version)
target_link_options(varnokcollector PRIVATE -Wl,--exclude-all-symbols)
add_dependencies(varnokcollector varnoklayoutcheck)

# The smoke host (winhost/): a host program loading the DLL by LoadLibrary.
add_executable(varnok_smoke_host winhost/smoke_host.cpp)
target_link_libraries(varnok_smoke_host PRIVATE hlxcore)
add_dependencies(varnok_smoke_host varnokcollector)

# The varnok command: the sources of the Linux build but those that choose a
# simulated or a Linux machine or call the Linux system (capture records a
# Linux machine); cli/windows/ stands in for them. It loads the collector DLL
# from its own directory.
file(GLOB WINDOWS_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cli/*.cpp ${PROJECT_SOURCE_DIR}/cli/windows/*.cpp)
foreach(linux_only session.cpp live_instances.cpp system_posix.cpp capture.cpp)
  list(REMOVE_ITEM WINDOWS_CLI_SOURCES ${PROJECT_SOURCE_DIR}/cli/${linux_only})
endforeach()
add_executable(varnok ${WINDOWS_CLI_SOURCES} ${EMBEDDED_SOURCE} ${COMPILED_SCHEMA_SOURCE})
target_link_libraries(varnok PRIVATE hlxcore)
target_compile_definitions(varnok PRIVATE VARNOK_PLUGIN_FILE="varnokcollector.dll")
add_dependencies(varnok varnokcollector)

# Reads the version resources back with the system's version functions.
add_executable(varnok_version_check winhost/version_check.cpp)
target_link_libraries(varnok_version_check PRIVATE version)

# Holds a file open as a reader that does not share deletion does.
add_executable(varnok_hold_file winhost/hold_file.cpp)

# Every module carries a version resource (packaging/windows/version.rc.in)
# with the version of the build, and ships stripped: the debug information
# goes to MODULE.debug beside it, which the module names in its debug link.
set(VARNOK_COPYRIGHT "Copyright (C) 2026 the Varnok Collector developers")
function(varnok_windows_module target type description)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "VFT_APP")
    set(VARNOK_MODULE_FILE ${name}.exe)
  else()
    set(VARNOK_MODULE_FILE ${name}.dll)
  endif()
  set(VARNOK_MODULE_NAME ${name})
  set(VARNOK_MODULE_TYPE ${type})
  set(VARNOK_MODULE_DESCRIPTION "${description}")
  set(resource ${CMAKE_BINARY_DIR}/generated/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${VARNOK_MODULE_FILE} ${VARNOK_MODULE_FILE}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${VARNOK_MODULE_FILE}.debug ${VARNOK_MODULE_FILE}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

varnok_windows_module(hlxcore VFT_DLL "Varnok Collector reference host core library")
varnok_windows_module(varnokcollector VFT_DLL "Varnok Collector plug-in: tape, cartridge and disk health")
varnok_windows_module(varnok VFT_APP "Varnok Collector command: queries, drive health and metrics")

# The installer, varnok-VERSION.msi (packaging/windows/varnok.wxs.in), built
# by packaging/windows/make-msi.sh when wixl and msibuild are there. It installs README.txt: the
# README's section for Windows administrators, with Windows line endings.
find_program(VARNOK_WIXL wixl)
find_program(VARNOK_MSIBUILD msibuild)
set(README_SECTION "## Installing it on a Windows server")
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n${README_SECTION}\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"${README_SECTION}\" for the installer's README.txt")
endif()
math(EXPR begin "${begin} + 1")
string(SUBSTRING "${readme}" ${begin} -1 section)
string(LENGTH "${README_SECTION}" heading_length)
string(SUBSTRING "${section}" ${heading_length} -1 after_heading)
string(FIND "${after_heading}" "\n## " end)
if(NOT end EQUAL -1)
  math(EXPR end "${end} + ${heading_length} + 1")
  string(SUBSTRING "${section}" 0 ${end} section)
endif()
string(REPLACE "\r\n" "\n" section "${section}")
string(REPLACE "\n" "\r\n" section "${section}")
set(VARNOK_README generated/README.txt)
file(WRITE ${CMAKE_BINARY_DIR}/${VARNOK_README} "Varnok Collector ${PROJECT_VERSION}\r\n\r\n${section}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

# wixl takes the sources relative to the directory it runs in, the build directory.
set(VARNOK_BIN_DIR bin)
set(VARNOK_SCHEMA_FILES "")
set(key_path " KeyPath=\"yes\"")
foreach(schema ${SCHEMA_FILES})
  get_filename_component(file ${schema} NAME)
  file(RELATIVE_PATH source ${CMAKE_BINARY_DIR} ${schema})
  string(MAKE_C_IDENTIFIER "schema_${file}" id)
  string(APPEND VARNOK_SCHEMA_FILES
    "              <File Id=\"${id}\" Name=\"${file}\" Source=\"${source}\"${key_path}/>\n")
  set(key_path "")
endforeach()
set(VARNOK_WXS ${CMAKE_BINARY_DIR}/generated/varnok.wxs)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/varnok.wxs.in ${VARNOK_WXS} @ONLY)
set(VARNOK_MSI ${CMAKE_BINARY_DIR}/varnok-${PROJECT_VERSION}.msi)
if(VARNOK_WIXL AND VARNOK_MSIBUILD)
  add_custom_command(OUTPUT ${VARNOK_MSI}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi.sh ${PROJECT_VERSION} ${VARNOK_WXS} ${VARNOK_MSI}
    DEPENDS ${VARNOK_WXS} ${CMAKE_BINARY_DIR}/${VARNOK_README} ${SCHEMA_FILES} varnok varnokcollector hlxcore
            ${PROJECT_SOURCE_DIR}/packaging/windows/make-msi.sh
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Building the installer varnok-${PROJECT_VERSION}.msi"
    VERBATIM)
  add_custom_target(msi ALL DEPENDS ${VARNOK_MSI})
else()
  message(STATUS "wixl or msibuild not found (Debian packages wixl, msitools): the installer is not built")
endif()
