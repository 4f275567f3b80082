// The page, parameter, flag and attribute numbers the drive facts are read
// from. Page codes, TapeAlert flag numbers and the attribute flag are the
// ones wire/ declares; the parameter codes and attribute ids only the facts
// read are named here, each with the standard (or the drive makers'
// convention) it comes from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/ata.h"
#include "wire/log_page.h"
#include "wire/tapealert.h"

namespace varnok::cli::codes {

// --- SCSI log pages (LOG SENSE) ------------------------------------------------

constexpr std::uint8_t kWriteErrorCounterPage = wire::log::kWriteErrorCounter;
constexpr std::uint8_t kReadErrorCounterPage = wire::log::kReadErrorCounter;
constexpr std::uint8_t kVerifyErrorCounterPage = wire::log::kVerifyErrorCounter;
// SPC-4, LOG SENSE: its allocation length has 16 bits, so no longer page can
// be read whole.
constexpr std::size_t kLargestLogPage = 65535;

// SPC-4 7.3, error counter log pages: the same parameters in each direction.
constexpr std::uint16_t kTotalErrorsCorrected = 0x0003;
constexpr std::uint16_t kTotalUncorrectedErrors = 0x0006;

// SSC-4 8.2, Sequential-Access Device log page: parameter 0100h holds the
// cleaning-required flag in bit 0.
constexpr std::uint8_t kSequentialAccessPage = wire::log::kSequentialAccessDevice;
constexpr std::uint16_t kCleaningRequiredParameter = 0x0100;

// SPC-4 7.3, Temperature log page: parameter 0000h the temperature, 0001h
// the reference temperature; each a reserved byte, then degrees Celsius.
constexpr std::uint8_t kTemperaturePage = wire::log::kTemperature;
constexpr std::uint16_t kTemperatureParameter = 0x0000;
constexpr std::uint16_t kReferenceTemperatureParameter = 0x0001;
constexpr std::uint8_t kNoTemperatureReading = 0xFF;

// SPC-4 7.3, Informational Exceptions log page: parameter 0000h holds the
// additional sense code and its qualifier of the exception the drive would
// report (00h 00h: none). SPC-4 D.2 gives ASC 5Dh to failure prediction
// threshold exceeded; ASCQ FFh is the same report made on request (the TEST
// bit of the Informational Exceptions Control mode page).
constexpr std::uint8_t kInformationalExceptionsPage = wire::log::kInformationalExceptions;
constexpr std::uint16_t kInformationalExceptionParameter = 0x0000;
constexpr std::uint8_t kFailurePredictionThresholdExceeded = 0x5D;
constexpr std::uint8_t kFalseFailurePrediction = 0xFF;

// TapeAlert: one parameter per flag, the flag in bit 0 of its value.
constexpr std::uint8_t kTapeAlertPage = wire::log::kTapeAlert;
constexpr unsigned kFirstTapeAlertFlag = wire::tapealert::kFirstFlag;
constexpr unsigned kLastTapeAlertFlag = wire::tapealert::kLastFlag;

// --- ATA SMART attributes ---------------------------------------------------------

// ACS leaves the attribute ids to the drive makers; these are the numbers
// they agree on.
constexpr unsigned kReallocatedSectorsAttribute = 5;
constexpr unsigned kAirflowTemperatureAttribute = 190;
constexpr unsigned kTemperatureAttribute = 194;
constexpr unsigned kPendingSectorsAttribute = 197;
constexpr unsigned kUncorrectableSectorsAttribute = 198;

constexpr unsigned kPreFailureFlag = wire::ata::attribute::kPreFailureFlag;

}  // namespace varnok::cli::codes
