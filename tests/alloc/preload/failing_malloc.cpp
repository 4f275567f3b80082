// Preloaded into a varnok process by tests/alloc/varnok_process_test.cpp:
// malloc answers the VARNOK_TEST_FAIL_AT-th allocation (counted from 1, the
// dynamic loader's own left out) with nothing, once; at the end the number
// of allocations counted is written to the file VARNOK_TEST_COUNT names.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::atomic<long> g_countdown{-1};
std::atomic<long> g_allocations{0};
std::uintptr_t g_loaderStart = 0, g_loaderEnd = 0;
bool g_ready = false;

// The loader ends the process itself when it finds no memory for a library
// (no program can prevent that): its allocations are not failed.
void findTheLoader() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "ld-linux")) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
                    g_loaderStart = info->dlpi_addr + segment.p_vaddr;
                    g_loaderEnd = g_loaderStart + segment.p_memsz;
                }
            }
            return 1;
        },
        nullptr);
}

__attribute__((constructor)) void start() {
    findTheLoader();
    if (const char* at = std::getenv("VARNOK_TEST_FAIL_AT")) g_countdown = std::atol(at) - 1;
    g_ready = true;
}

__attribute__((destructor)) void finish() {
    if (const char* path = std::getenv("VARNOK_TEST_COUNT")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%ld\n", g_allocations.load());
            std::fclose(out);
        }
    }
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (g_ready && !(caller >= g_loaderStart && caller < g_loaderEnd)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        if (g_countdown.load(std::memory_order_relaxed) >= 0 && g_countdown.fetch_sub(1) == 0) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    return __libc_malloc(size);
}
