# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The posix thread model of the compiler provides std::mutex, std::call_once
# and thread_local; its runtime is linked statically (see cmake/windows.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNOK_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${VARNOK_MINGW_TRIPLE}-g++-posix ${VARNOK_MINGW_TRIPLE}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The binary tools of the same target: windres for the version resources,
# objcopy for the stripped modules and their debug files.
find_program(CMAKE_RC_COMPILER NAMES ${VARNOK_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_OBJCOPY NAMES ${VARNOK_MINGW_TRIPLE}-objcopy REQUIRED)
