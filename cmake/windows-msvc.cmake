# The Windows build by MSVC or clang-cl (CMakePresets.json: "msvc",
# "clang-cl"): the collector in the host's own C++ ABI, the one build of it
# that loads into the vendor's host (hostapi/hostapi.h says what it must
# share with the host). Included from cmake/windows.cmake.
#   bin/varnokcollector.dll  the collector, calling the real Windows API
#   bin/hlxcore.dll          the reference host, built by the same compiler,
#                            unless VARNOK_HOST_LIBRARY names the host's own
#   bin/varnok_smoke_host.exe  loads the collector into that reference host
#                            and runs one query of each kind
# It needs the Windows SDK and the compiler's C++ runtime (a Visual Studio
# developer prompt, or the Visual Studio generator), and boost's headers
# (BOOST_ROOT, or a boost CMake package on CMAKE_PREFIX_PATH), of the boost
# release the host was built with.

option(VARNOK_WERROR "Treat warnings as errors" OFF)
enable_language(RC)
set(VARNOK_HOST_LIBRARY "" CACHE FILEPATH
  "The host's own hlxcore.lib (its import library) to link the collector against; empty: build the reference host")

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The host's runtime: the C++ runtime as a DLL (/MD) in its release form, so
# that _ITERATOR_DEBUG_LEVEL is 0 and std::string and the containers have
# the host's layout in every configuration; C++ exceptions and type
# information on.
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)
add_compile_options(/W3 /EHsc /GR /permissive- /Zc:__cplusplus /utf-8)
if(VARNOK_WERROR)
  add_compile_options(/WX)
endif()
add_compile_definitions(BOOST_ENABLE_ASSERT_HANDLER NOMINMAX WIN32_LEAN_AND_MEAN _CRT_SECURE_NO_WARNINGS
  _ITERATOR_DEBUG_LEVEL=0)
include_directories(${PROJECT_SOURCE_DIR})

find_package(Boost REQUIRED)
add_library(varnokboost INTERFACE)
target_include_directories(varnokboost SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})
# boost's headers name no library of their own for what the host uses.
target_compile_definitions(varnokboost INTERFACE BOOST_ALL_NO_LIB)

# Our declarations of the Windows layouts compared with the SDK's.
add_library(varnoklayoutcheck OBJECT os/win_layout_check.cpp)

if(VARNOK_HOST_LIBRARY)
  add_library(hlxcore SHARED IMPORTED)
  set_target_properties(hlxcore PROPERTIES IMPORTED_IMPLIB ${VARNOK_HOST_LIBRARY})
  target_link_libraries(hlxcore INTERFACE varnokboost)
else()
  # hostapi/hlxcore_api.h: the host's own build exports what it declares.
  # The rest of its functions are exported too, as the mingw-w64 build
  # does: boost::assertion_failed, which the collector calls through the
  # import library's thunk, and the host's own classes the smoke host uses.
  add_library(hlxcore SHARED ${HOST_SOURCES})
  target_compile_definitions(hlxcore PRIVATE HLXCORE_BUILD)
  set_target_properties(hlxcore PROPERTIES WINDOWS_EXPORT_ALL_SYMBOLS ON)
  target_link_libraries(hlxcore PUBLIC varnokboost)
endif()

add_library(varnokcollector SHARED ${PRODUCT_SOURCES} ${LIBRARY_ENTRY_SOURCE})
target_link_libraries(varnokcollector PRIVATE hlxcore varnokboost setupapi cfgmgr32 advapi32 version)
add_dependencies(varnokcollector varnoklayoutcheck)

if(NOT VARNOK_HOST_LIBRARY)
  add_executable(varnok_smoke_host winhost/smoke_host.cpp)
  target_link_libraries(varnok_smoke_host PRIVATE hlxcore)
  add_dependencies(varnok_smoke_host varnokcollector)
endif()

# The version resource of the collector (packaging/windows/version.rc.in).
set(VARNOK_COPYRIGHT "Copyright (C) 2026 the Varnok Collector developers")
set(VARNOK_MODULE_FILE varnokcollector.dll)
set(VARNOK_MODULE_NAME varnokcollector)
set(VARNOK_MODULE_TYPE VFT_DLL)
set(VARNOK_MODULE_DESCRIPTION "Varnok Collector plug-in: tape, cartridge and disk health")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/generated/varnokcollector.rc @ONLY)
target_sources(varnokcollector PRIVATE ${CMAKE_BINARY_DIR}/generated/varnokcollector.rc)
