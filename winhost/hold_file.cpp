// Holds a file open for reading the way a reader that does not share
// deletion does (a textfile collector reading varnok.prom), so that the smoke
// run can replace the file meanwhile.
//
//   varnok_hold_file FILE MILLISECONDS
//
// Prints "holding" once the file is open, closes it after MILLISECONDS.
// Exit status 0, 1 when the file cannot be opened, 2 for wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE MILLISECONDS\n", argc > 0 ? argv[0] : "varnok_hold_file");
        return 2;
    }
    const HANDLE file =
        CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
