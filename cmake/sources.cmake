# The sources that the Linux and the Windows build both compile, listed here
# once; CMakeLists.txt and cmake/windows.cmake include this file.
#   HOST_SOURCES          the reference host (hlxcore)
#   PRODUCT_SOURCES       the collector, without its library entry
#   LIBRARY_ENTRY_SOURCE  the library entry, built into the plug-in library alone

file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.cpp)

file(GLOB PRODUCT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/plugin/*.cpp ${PROJECT_SOURCE_DIR}/collector/*.cpp ${PROJECT_SOURCE_DIR}/device/*.cpp
  ${PROJECT_SOURCE_DIR}/sense/*.cpp ${PROJECT_SOURCE_DIR}/smart/*.cpp ${PROJECT_SOURCE_DIR}/assoc/*.cpp)
set(LIBRARY_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/plugin/library_entry.cpp)
list(REMOVE_ITEM PRODUCT_SOURCES ${LIBRARY_ENTRY_SOURCE})
