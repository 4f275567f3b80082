// Reads the version resource of Windows modules with the system's own
// functions (GetFileVersionInfoA, VerQueryValueA), the way Explorer and an
// administrator's tools read it, and compares it with what the build promises.
//
//   varnok_version_check VERSION MODULE...
//
// Each module must carry VERSION (major.minor.patch) as its fixed file and
// product version and as its FileVersion and ProductVersion strings,
// "Varnok Collector" as ProductName, its own file name as OriginalFilename,
// and a FileDescription and a LegalCopyright. Exit status 0 when every check
// passed, 1 when one failed (each failure is printed), 2 when the arguments
// are wrong.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool condition, const std::string& what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    if (!condition)
        ++failures;
}

// The string VALUE of the US English, Unicode string table; empty when absent.
std::string stringValue(std::vector<char>& block, const char* name) {
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text)
        return std::string();
    return std::string(text, length > 0 && text[length - 1] == '\0' ? length - 1 : length);
}

std::string fixedText(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

void checkModule(const std::string& path, const std::string& version, const std::string& fixedVersion) {
    const std::string file = path.substr(path.find_last_of("\\/") + 1);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    expect(size != 0, file + ": has a version resource" +
                          (size ? std::string() : " (error " + std::to_string(GetLastError()) + ")"));
    if (size == 0)
        return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        expect(false, file + ": the version resource can be read");
        return;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    const bool hasFixed = VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) &&
                          fixed && fixedLength >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD;
    expect(hasFixed, file + ": has the fixed file information");
    if (hasFixed) {
        const std::string fileVersion = fixedText(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        const std::string productVersion = fixedText(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        expect(fileVersion == fixedVersion, file + ": fixed file version " + fileVersion);
        expect(productVersion == fixedVersion, file + ": fixed product version " + productVersion);
    }

    const struct {
        const char* name;
        std::string wanted;  // empty: any text but an empty one
    } strings[] = {
        {"FileVersion", version},      {"ProductVersion", version}, {"ProductName", "Varnok Collector"},
        {"OriginalFilename", file},    {"FileDescription", ""},     {"LegalCopyright", ""},
    };
    for (const auto& entry : strings) {
        const std::string value = stringValue(block, entry.name);
        const bool right = entry.wanted.empty() ? !value.empty() : value == entry.wanted;
        expect(right, file + ": " + entry.name + " \"" + value + "\"");
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned major = 0, minor = 0, patch = 0;
    char rest = 0;
    if (argc < 3 || std::sscanf(argv[1], "%u.%u.%u%c", &major, &minor, &patch, &rest) != 3) {
        std::fprintf(stderr, "usage: %s MAJOR.MINOR.PATCH MODULE...\n", argc > 0 ? argv[0] : "varnok_version_check");
        return 2;
    }
    const std::string version = argv[1];
    const std::string fixedVersion = version + ".0";
    for (int i = 2; i < argc; ++i)
        checkModule(argv[i], version, fixedVersion);
    if (failures != 0) {
        std::printf("version check: %d check(s) FAILED\n", failures);
        return 1;
    }
    std::printf("version check: every check passed\n");
    return 0;
}
