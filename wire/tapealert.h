// TapeAlert flags (SSC-4, TapeAlert log page 2Eh): one log parameter per
// flag, its parameter code the flag number, bit 0 of its value the flag.
#pragma once

namespace varnok::wire::tapealert {

constexpr unsigned kFirstFlag = 0x01;
constexpr unsigned kLastFlag = 0x40;
constexpr unsigned kNearingMediaLife = 0x13;
constexpr unsigned kCleanNow = 0x14;
constexpr unsigned kCleanPeriodic = 0x15;

}  // namespace varnok::wire::tapealert
