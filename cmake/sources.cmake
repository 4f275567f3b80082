# The sources that the Linux and the Windows build both compile, listed here
# once; CMakeLists.txt and cmake/windows.cmake include this file.
#   HOST_SOURCES          the reference host (hlxcore)
#   PRODUCT_SOURCES       the collector, without its library entry
#   LIBRARY_ENTRY_SOURCE  the library entry, built into the plug-in library alone
#   EMBEDDED_SOURCE       the built-in schema and sample machine of the varnok command
#   COMPILED_SCHEMA_SOURCE  the built-in schema compiled (host/compiled_schema.h), by
#                         varnok_compile_schema; empty in a cross-build, which reads the text

file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.cpp)

file(GLOB PRODUCT_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/plugin/*.cpp ${PROJECT_SOURCE_DIR}/collector/*.cpp ${PROJECT_SOURCE_DIR}/device/*.cpp
  ${PROJECT_SOURCE_DIR}/sense/*.cpp ${PROJECT_SOURCE_DIR}/smart/*.cpp ${PROJECT_SOURCE_DIR}/assoc/*.cpp)
set(LIBRARY_ENTRY_SOURCE ${PROJECT_SOURCE_DIR}/plugin/library_entry.cpp)
list(REMOVE_ITEM PRODUCT_SOURCES ${LIBRARY_ENTRY_SOURCE})

# Built-in schema and sample machine, embedded in the CLI.
file(GLOB SCHEMA_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/schema/*.mof)
list(SORT SCHEMA_FILES)
file(WRITE ${CMAKE_BINARY_DIR}/generated/schema_files.txt "${SCHEMA_FILES}")
set(EMBEDDED_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${EMBEDDED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${EMBEDDED_SOURCE} -DSCHEMA_LIST=${CMAKE_BINARY_DIR}/generated/schema_files.txt
          -DMACHINE_FILE=${PROJECT_SOURCE_DIR}/machines/sample.json
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake
  DEPENDS ${SCHEMA_FILES} ${PROJECT_SOURCE_DIR}/machines/sample.json ${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake
  COMMENT "Embedding the built-in schema and sample machine")

# The built-in schema compiled by our own parser (varnok_compile_schema, a
# tool of the build machine, defined where the host's objects are). A
# cross-build cannot run what it builds, and the Windows build has no such
# tool: their varnok reads the schema's text.
set(COMPILED_SCHEMA_SOURCE ${CMAKE_BINARY_DIR}/generated/compiled_schema.cpp)
if(CMAKE_CROSSCOMPILING OR WIN32)
  file(WRITE ${COMPILED_SCHEMA_SOURCE}.tmp
       "// Generated: this build reads the built-in schema's text.\n"
       "#include \"cli/embedded_resources.h\"\n\nnamespace varnok::cli {\n"
       "std::string_view compiledSchema(std::size_t) { return std::string_view(); }\n}  // namespace varnok::cli\n")
  file(COPY_FILE ${COMPILED_SCHEMA_SOURCE}.tmp ${COMPILED_SCHEMA_SOURCE} ONLY_IF_DIFFERENT)
else()
  add_custom_command(
    OUTPUT ${COMPILED_SCHEMA_SOURCE}
    COMMAND varnok_compile_schema ${COMPILED_SCHEMA_SOURCE} ${SCHEMA_FILES}
    DEPENDS varnok_compile_schema ${SCHEMA_FILES}
    COMMENT "Compiling the built-in schema")
endif()
