// A simulated machine from a description, installed as the operating system
// for the time of one test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/backend.h"
#include "os/sim/sim_machine.h"
#include "os/win32.h"
#include "wire/bytes.h"

namespace varnok::simtest {

class Installed {
public:
    explicit Installed(const std::string& json) : machine(sim::SimMachine::fromJson(json)) {
        os::installBackend(machine.get());
    }
    ~Installed() { os::installBackend(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    std::unique_ptr<sim::SimMachine> machine;
};

inline HANDLE open(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return wire::littleEndian32(&bytes[at]);
}

}  // namespace varnok::simtest
