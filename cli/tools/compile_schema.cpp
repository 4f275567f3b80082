// Build tool: compiles the built-in schema files (host/compiled_schema.h) and
// writes them as a C++ source for varnok, so that varnok reads its schema
// without parsing it. The files are given in load order; a file that does not
// load stops the build with the parser's message.
//
//   varnok_compile_schema OUTPUT.cpp SCHEMA.mof...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/compiled_schema.h"
#include "host/host.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: varnok_compile_schema OUTPUT.cpp SCHEMA.mof...\n";
        return 2;
    }
    std::vector<varnok::host::SchemaSource> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::cerr << "varnok_compile_schema: cannot read " << argv[i] << "\n";
            return 1;
        }
        const std::string path = argv[i];
        files.push_back({path.substr(path.find_last_of("/\\") + 1), text.str()});
    }
    std::vector<std::string> compiled;
    try {
        compiled = varnok::host::compileSchema(files);
    } catch (const varnok::host::SchemaError& error) {
        std::cerr << "varnok_compile_schema: " << error.what() << "\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated at build time by varnok_compile_schema: the built-in schema, compiled.\n"
           "#include \"cli/embedded_resources.h\"\n\nnamespace varnok::cli {\nnamespace {\n";
    for (std::size_t f = 0; f < compiled.size(); ++f) {
        out << "// " << files[f].name << "\nconst unsigned char kCompiled" << f << "[] = {";
        for (std::size_t i = 0; i < compiled[f].size(); ++i)
            out << (i % 32 == 0 ? "\n" : "") << static_cast<unsigned>(static_cast<unsigned char>(compiled[f][i]))
                << ",";
        out << "\n};\n";
    }
    out << "}  // namespace\n\nstd::string_view compiledSchema(std::size_t file) {\n    switch (file) {\n";
    for (std::size_t f = 0; f < compiled.size(); ++f)
        out << "    case " << f << ": return std::string_view(reinterpret_cast<const char*>(kCompiled" << f
            << "), sizeof kCompiled" << f << ");\n";
    out << "    default: return std::string_view();\n    }\n}\n\n}  // namespace varnok::cli\n";

    // Written only when it changed, so that an unchanged schema rebuilds nothing.
    const std::string text = out.str();
    {
        std::ifstream old(argv[1], std::ios::binary);
        std::ostringstream previous;
        previous << old.rdbuf();
        if (old && previous.str() == text)
            return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "varnok_compile_schema: cannot write " << argv[1] << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
