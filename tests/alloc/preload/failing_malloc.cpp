// Preloaded into a varnok process by tests/alloc/varnok_process_test.cpp:
// malloc answers the VARNOK_TEST_FAIL_AT-th allocation (counted from 1, the
// dynamic loader's own left out) with nothing, once; at the end the number
// of allocations counted is written to the file VARNOK_TEST_COUNT names.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/alloc/loader_code.h"

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::atomic<long> g_countdown{-1};
std::atomic<long> g_allocations{0};
varnok::test::CodeRange g_loader;
bool g_ready = false;

__attribute__((constructor)) void start() {
    g_loader = varnok::test::loaderCode();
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
    if (g_ready && !g_loader.holds(__builtin_return_address(0))) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        if (g_countdown.load(std::memory_order_relaxed) >= 0 && g_countdown.fetch_sub(1) == 0) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    return __libc_malloc(size);
}
