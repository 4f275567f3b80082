#include "os/capture/anonymize.h"

#include <map>

namespace varnok::capture {
namespace {

using sim::Bytes;

constexpr std::size_t kSerialWord = 10;  // IDENTIFY DEVICE words 10-19: serial number
constexpr std::size_t kSerialWords = 10;
constexpr std::size_t kWwnWord = 108;    // words 108-111: world wide name, word 108 first
constexpr std::size_t kWwnWords = 4;
constexpr std::uint8_t kIntegritySignature = 0xA5;  // byte 510; byte 511 is then the checksum

class Pseudonyms {
public:
    // The text between the blanks around a serial number replaced by a
    // pseudonym of the same length (where one fits), the blanks kept: a
    // serial that another holds (the host's key in the drive's IDENTIFY
    // text) still lies within it.
    std::string serial(const std::string& field) {
        const std::size_t begin = field.find_first_not_of(' ');
        if (begin == std::string::npos) return field;
        const std::size_t end = field.find_last_not_of(' ') + 1;
        return field.substr(0, begin) + pseudonym(field.substr(begin, end - begin)) + field.substr(end);
    }

    // A 64-bit world wide name: its NAA (the top four bits) kept, the rest
    // numbered.
    std::uint64_t wwn(std::uint64_t original) {
        auto [it, inserted] = m_wwns.emplace(original, 0);
        if (inserted) it->second = (original & 0xF000000000000000ull) | m_wwns.size();
        return it->second;
    }

private:
    std::string pseudonym(const std::string& original) {
        auto [it, inserted] = m_serials.emplace(original, std::string());
        if (!inserted) return it->second;
        const std::string number = std::to_string(m_serials.size());
        const std::size_t length = original.size();
        std::string prefix = "ANON";
        if (length < prefix.size() + number.size()) prefix = length > number.size() ? "A" : "";
        std::string text = prefix;
        if (length > prefix.size() + number.size()) text.append(length - prefix.size() - number.size(), '0');
        it->second = text + number;
        return it->second;
    }

    std::map<std::string, std::string> m_serials;
    std::map<std::uint64_t, std::uint64_t> m_wwns;
};

// IDENTIFY strings hold the first character of each word in its high byte.
std::string identifyString(const Bytes& identify, std::size_t word, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < 2 * words; ++i) text += static_cast<char>(identify[2 * word + (i ^ 1)]);
    return text;
}

void putIdentifyString(Bytes& identify, std::size_t word, std::size_t words, std::string text) {
    text.resize(2 * words, ' ');
    for (std::size_t i = 0; i < 2 * words; ++i) identify[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(text[i]);
}

void anonymizeIdentify(Bytes& identify, Pseudonyms& pseudonyms) {
    if (identify.size() < 512) return;
    putIdentifyString(identify, kSerialWord, kSerialWords,
                      pseudonyms.serial(identifyString(identify, kSerialWord, kSerialWords)));
    std::uint64_t wwn = 0;
    for (std::size_t w = 0; w < kWwnWords; ++w)
        wwn = (wwn << 16) | identify[2 * (kWwnWord + w)] | (std::uint64_t(identify[2 * (kWwnWord + w) + 1]) << 8);
    if (wwn != 0) {
        wwn = pseudonyms.wwn(wwn);
        for (std::size_t w = 0; w < kWwnWords; ++w) {
            const std::uint16_t value = static_cast<std::uint16_t>(wwn >> (16 * (kWwnWords - 1 - w)));
            identify[2 * (kWwnWord + w)] = static_cast<std::uint8_t>(value & 0xFF);
            identify[2 * (kWwnWord + w) + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    if (identify[510] == kIntegritySignature) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < 511; ++i) sum += identify[i];
        identify[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    }
}

}  // namespace

void anonymize(sim::MachineDescription& machine) {
    Pseudonyms pseudonyms;
    for (sim::AdapterDescription& adapter : machine.adapters)
        for (sim::UnitDescription& unit : adapter.units) {
            if (!unit.ata) continue;
            if (unit.ata->identifyHex) anonymizeIdentify(*unit.ata->identifyHex, pseudonyms);
            unit.ata->serial = pseudonyms.serial(unit.ata->serial);
        }
    const auto disks = machine.hostInstances.find("QRVSG_ATADevice");
    if (disks != machine.hostInstances.end())
        for (sim::HostInstance& instance : disks->second)
            for (auto& [name, value] : instance)
                if (name == "serialNum")
                    if (auto* text = std::get_if<std::string>(&value)) *text = pseudonyms.serial(*text);
    if (!machine.capture) machine.capture = sim::CaptureMark();
    machine.capture->anonymized = true;
}

}  // namespace varnok::capture
