// Bytes a drive chooses (vendor, product, revision, model, serial, firmware)
// on their way to a terminal or a text format: the health table and the
// metric labels show control bytes and bytes outside UTF-8 as \xNN, so a
// drive can neither move the cursor, retitle the window nor forge a line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/health.h"
#include "cli/health_report.h"
#include "cli/metrics.h"
#include "host/printable.h"
#include "wire/utf8.h"
#include "tests/support/world.h"

namespace {

using nlohmann::json;

// A byte a terminal acts on: every control byte but the line feed that ends
// our own lines, DEL, and each byte outside well-formed UTF-8.
std::string firstUnsafeByte(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = varnok::wire::utf8Sequence(text, i);
        if (length == 0 || (byte < 0x20 && byte != '\n') || byte == 0x7F)
            return "byte " + std::to_string(byte) + " at " + std::to_string(i) + ": " +
                   varnok::host::printable(text.substr(i < 40 ? 0 : i - 40, 80));
        i += length;
    }
    return "";
}

TEST(DeviceText, HealthTableShowsEachHostileByteEscaped) {
    const struct {
        const char* name;
        std::string text, shown;
    } cases[] = {
        {"clear screen", "QRV\x1B[2J", "QRV\\x1B[2J"},
        {"window title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"forged line", "Disk\r\nQRV Disk  -  PASSED", "Disk\\x0D\\x0AQRV Disk  -  PASSED"},
        {"NUL, tab, DEL", std::string("a\0b\tc\x7F", 6), "a\\x00b\\x09c\\x7F"},
        {"stray and cut bytes", "M\xFF\xC3", "M\\xFF\\xC3"},
        {"UTF-8 kept", "Ger\xC3\xA4t", "Ger\xC3\xA4t"},
    };
    for (const auto& c : cases) {
        varnok::cli::DriveHealth drive;
        drive.identification = c.text;
        drive.location = c.text;
        drive.verdict = varnok::cli::Verdict::Unknown;
        drive.reasons.push_back({varnok::cli::Severity::Unknown, "code", "Reason " + c.text, {}});
        std::ostringstream out;
        varnok::cli::writeHealthTable(out, {drive}, varnok::cli::TableStyle());
        EXPECT_EQ(out.str(), c.shown + "  " + c.shown + "  UNKNOWN\n    UNKNOWN  Reason " + c.shown + "\n") << c.name;
    }
}

// Control bytes in every field a drive identifies itself by, and in the
// host's own device instances taken from them.
json hostileMachine() {
    return json::parse(R"({
      "adapters": [
        {"port": 2, "busType": 1, "units": [{"id": "tape", "target": 5,
          "inquiry": {"peripheral": 1, "vendor": "QRV\u001b[2J", "product": "LTO\r\nPASSED\u0000", "revision": "H\u0007\t\u007f"},
          "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}, {"code": 20, "hex": "01"}]}]}]},
        {"port": 0, "busType": 3, "units": [{"id": "disk", "target": 0,
          "inquiry": {"vendor": "ATA\u001b", "product": "Disk\r"},
          "ata": {"serial": "S\u001b]0;x\u0007", "model": "M\r\u0000\t\u007f\u001b[1m", "firmware": "F\n\u001b",
                  "attributes": [{"id": 194, "flags": "0x0022", "value": 35, "worst": 40, "threshold": 0, "raw": [35, 0, 0, 0, 0, 0]}]}}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}], "diskdrive": [{"unit": "disk"}]},
      "hostInstances": {
        "QRVSG_SCSIDevice": [{"deviceId": "Port:2|Target:5|Bus:0|Lun:0", "Caption": "QRV\u001b[2J LTO\r\nPASSED"}],
        "QRVSG_ATADevice": [{"serialNum": "S\u001b]0;x\u0007", "model": "M\r\u0000\t\u007f\u001b[1m"}]}})");
}

TEST(DeviceText, HealthTableAndMetricsOfAMachineWithControlBytesInEveryField) {
    varnok::test::World world(hostileMachine().dump());
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
    const std::vector<varnok::cli::DriveHealth> drives = varnok::cli::assessDrives(survey);
    ASSERT_EQ(drives.size(), 2u);

    std::ostringstream table, metrics;
    varnok::cli::writeHealthTable(table, drives, varnok::cli::TableStyle());
    varnok::cli::writeMetrics(metrics, survey, drives);
    EXPECT_EQ(firstUnsafeByte(table.str()), "");
    EXPECT_EQ(firstUnsafeByte(metrics.str()), "");
    // One line per drive and per reason: no line was forged.
    EXPECT_NE(table.str().find("QRV\\x1B[2J LTO\\x0D\\x0APASSED"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("M\\x0D\\x00\\x09\\x7F\\x1B[1m, serial S\\x1B]0;x\\x07"), std::string::npos)
        << table.str();
    EXPECT_NE(metrics.str().find("model=\"QRV\\\\x1B[2J LTO\\\\x0D\\\\x0APASSED\""), std::string::npos)
        << metrics.str();
    EXPECT_NE(metrics.str().find("serial=\"S\\\\x1B]0;x\\\\x07\""), std::string::npos) << metrics.str();
}

}  // namespace
