# The Windows build (cross build with mingw-w64, cmake/toolchain-mingw64.cmake):
#   bin/varnokcollector.dll  the collector, calling the real Windows API
#   bin/hlxcore.dll          the reference host
#   bin/varnok_smoke_host.exe  loads the collector as a host does and runs one
#                            query of each kind (scripts/windows-smoke.sh)
# The collector and the host are built from the same sources as on Linux
# (cmake/sources.cmake); os/seam.cpp and os/sim/ are not built: os/ hands the
# product the system's own headers. Included from the top-level CMakeLists.txt.

option(VARNOK_WERROR "Treat warnings as errors" OFF)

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

# Boost is used header-only. The build machine's Boost headers are seen through
# a directory of their own, so that no other header of the build machine is.
find_path(VARNOK_BOOST_ROOT boost/shared_ptr.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VARNOK_BOOST_ROOT)
  message(FATAL_ERROR "Boost headers not found (Debian package libboost-dev)")
endif()
set(VARNOK_BOOST_VIEW ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${VARNOK_BOOST_VIEW})
file(CREATE_LINK ${VARNOK_BOOST_ROOT}/boost ${VARNOK_BOOST_VIEW}/boost SYMBOLIC)
add_library(varnokboost INTERFACE)
target_include_directories(varnokboost SYSTEM INTERFACE ${VARNOK_BOOST_VIEW})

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
