# Writes a C++ source holding the built-in schema files and the sample machine,
# with what each schema file holds: whether it declares qualifiers, and the
# classes it defines (name and superclass), so that varnok can read a file
# only when one of its classes is needed. A plain CMake script, so that it
# runs on the build machine of any build, the Windows cross-build included.
function(append_bytes var file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()

# The class headers and qualifier declarations of a MOF file, found in its
# text without its comments and string literals. The host checks what it
# reads against this list.
set(identifier "[A-Za-z_][A-Za-z0-9_]*")
set(blank "[ \t\r\n]")
function(schema_index var qualifiers file)
  file(READ ${file} text)
  # Strings and comments, whichever starts first, become a blank.
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX MATCHALL "[Qq][Uu][Aa][Ll][Ii][Ff][Ii][Ee][Rr]${blank}+${identifier}${blank}*:" declared "${text}")
  if(declared)
    set(${qualifiers} true PARENT_SCOPE)
  else()
    set(${qualifiers} false PARENT_SCOPE)
  endif()
  string(REGEX MATCHALL "[Cc][Ll][Aa][Ss][Ss]${blank}+${identifier}(${blank}*:${blank}*${identifier})?${blank}*{"
         headers "${text}")
  set(entries "")
  foreach(header ${headers})
    string(REGEX REPLACE "^[Cc][Ll][Aa][Ss][Ss]${blank}+(${identifier}).*$" "\\1" name "${header}")
    set(superclass "")
    if(header MATCHES ":${blank}*(${identifier})")
      set(superclass "${CMAKE_MATCH_1}")
    endif()
    string(APPEND entries "{\"${name}\", \"${superclass}\"}, ")
  endforeach()
  set(${var} "${entries}" PARENT_SCOPE)
endfunction()

file(READ ${SCHEMA_LIST} SCHEMA_FILES)
set(out "// Generated at build time: the built-in schema and sample machine.\n")
string(APPEND out "#include \"cli/embedded_resources.h\"\n\nnamespace varnok::cli {\nnamespace {\n")
set(index 0)
set(table "")
foreach(file ${SCHEMA_FILES})
  append_bytes(bytes ${file})
  schema_index(classes qualifiers ${file})
  get_filename_component(name ${file} NAME)
  string(APPEND out "const char kSchema${index}[] = {${bytes} 0};\n")
  string(APPEND table "        {\"${name}\", std::string_view(kSchema${index}, sizeof kSchema${index} - 1), ${qualifiers},\n"
                      "         {${classes}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
append_bytes(bytes ${MACHINE_FILE})
string(APPEND out "const char kMachine[] = {${bytes} 0};\n}  // namespace\n\n")
string(APPEND out "const std::vector<EmbeddedSchema>& builtInSchema() {\n    static const std::vector<EmbeddedSchema> files = {\n${table}    };\n    return files;\n}\n\n")
string(APPEND out "const std::string& builtInMachine() {\n    static const std::string text(kMachine, sizeof kMachine - 1);\n    return text;\n}\n\n}  // namespace varnok::cli\n")
file(WRITE ${OUTPUT}.tmp "${out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
