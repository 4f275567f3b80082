// The dynamic loader's code. The failing mallocs leave its allocations
// alone: when it finds no memory for a library or its thread-local storage
// it ends the process itself, which no program can prevent.
#pragma once

#include <link.h>

#include <cstdint>
#include <cstring>

namespace varnok::test {

struct CodeRange {
    std::uintptr_t start = 0, end = 0;
    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= start && at < end;
    }
};

// The executable segment of the loaded ld-linux object; empty when none is.
inline CodeRange loaderCode() {
    CodeRange range;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "ld-linux")) return 0;
            CodeRange& found = *static_cast<CodeRange*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
                    found.start = info->dlpi_addr + segment.p_vaddr;
                    found.end = found.start + segment.p_memsz;
                }
            }
            return 1;
        },
        &range);
    return range;
}

}  // namespace varnok::test
