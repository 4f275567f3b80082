#include "os/capture/anonymize.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "os/capture/replacements.h"
#include "wire/ata.h"
#include "wire/bytes.h"
#include "wire/code_text.h"
#include "wire/log_page.h"

namespace varnok::capture {
namespace {

using sim::Bytes;
namespace ata = wire::ata;
namespace log = wire::log;

// IDENTIFY DEVICE words, as word offset and count.
struct WordRange {
    std::size_t word;
    std::size_t words;
};
constexpr WordRange kSerialNumber = {10, 10};
constexpr WordRange kMediaSerialNumber = {176, 30};  // the current media serial number, with its maker
constexpr WordRange kWorldWideName = {108, 4};       // word 108 first
constexpr WordRange kWorldWideNameExtension = {112, 4};
constexpr WordRange kIdentifyVendorSpecific = {129, 31};

// Standard INQUIRY data: the vendor specific bytes 36-55 and those from 96 on.
constexpr std::size_t kInquiryVendorSpecific = 36;
constexpr std::size_t kInquiryVendorSpecificEnd = 56;
constexpr std::size_t kInquiryLaterVendorSpecific = 96;

// SMART sectors: the vendor specific bytes, and the bytes of each threshold
// entry beside its id and threshold.
constexpr std::size_t kSmartDataVendorSpecific = 386;
constexpr std::size_t kThresholdsReservedAndVendorSpecific = 362;
constexpr std::size_t kErrorLogReserved = 454;
constexpr std::size_t kExtendedErrorInformation = 8;  // within the error data, 19 bytes
constexpr std::size_t kExtendedErrorInformationLength = 19;

// Log pages whose parameters are counters, flags and temperatures, named by
// the standards, and hold no serial number or name of the device; a
// vendor-specific parameter (code 8000h and up) of one may hold anything.
constexpr std::uint8_t kPagesOfCounters[] = {
    log::kSupportedPages,           log::kWriteErrorCounter,  log::kReadErrorCounter,
    0x04 /* read reverse errors */, log::kVerifyErrorCounter, 0x06 /* non-medium errors */,
    log::kSequentialAccessDevice,   log::kTemperature,        log::kTapeAlert,
    log::kInformationalExceptions};
constexpr std::uint16_t kFirstVendorParameter = 0x8000;

// A serial number that appears elsewhere in the bytes of a description is
// found there only when it is long enough not to match by chance.
constexpr std::size_t kShortestSearchedSerial = 6;

bool isPadding(char c) { return c == ' ' || c == '\0'; }

// The serial a field holds: its text without the blanks and NULs around it.
std::string core(const std::string& field) {
    std::size_t begin = 0, end = field.size();
    while (begin < end && isPadding(field[begin])) ++begin;
    while (end > begin && isPadding(field[end - 1])) --end;
    return field.substr(begin, end - begin);
}

class Pseudonyms {
public:
    // The field's serial replaced by a pseudonym of the same length (where
    // one fits), the blanks and NULs around it kept: the same serial gets
    // the same pseudonym however a drive pads it, and a serial that another
    // holds (the host's key in the drive's IDENTIFY text) still lies within it.
    std::string serial(const std::string& field) {
        const std::string original = core(field);
        if (original.empty()) return field;
        const std::size_t begin = field.find(original);
        return field.substr(0, begin) + pseudonym(original) + field.substr(begin + original.size());
    }

    // A 64-bit world wide name: its NAA (the top four bits) kept, the rest
    // numbered.
    std::uint64_t wwn(std::uint64_t original) {
        auto [it, inserted] = m_wwns.emplace(original, 0);
        if (inserted) it->second = (original & 0xF000000000000000ull) | m_wwns.size();
        return it->second;
    }

    const std::map<std::string, std::string>& serials() const { return m_serials; }
    const std::map<std::uint64_t, std::uint64_t>& wwns() const { return m_wwns; }

private:
    // Numbered in the order met. The host's disks pair with their data by
    // one serial standing within the other, so a number whose pseudonym
    // would stand within another's, or hold one, is passed over.
    std::string pseudonym(const std::string& original) {
        auto [it, inserted] = m_serials.emplace(original, std::string());
        if (!inserted) return it->second;
        std::string text;
        do {
            text = numbered(++m_numbers, original.size());
        } while (standsWithinAnother(text));
        it->second = text;
        give(text);
        return text;
    }

    static std::string numbered(std::size_t count, std::size_t length) {
        const std::string number = std::to_string(count);
        std::string prefix = "ANON";
        if (length < prefix.size() + number.size()) prefix = length > number.size() ? "A" : "";
        std::string text = prefix;
        if (length > prefix.size() + number.size()) text.append(length - prefix.size() - number.size(), '0');
        return text + number;
    }

    // Looked up, not searched for among all given so far: a pseudonym given
    // stands within text when text holds it as a piece of its length; text
    // stands within a given one when it is among the pieces of its length
    // of all of them (gathered for each length asked for).
    bool standsWithinAnother(const std::string& text) {
        const std::string_view view(text);
        for (const std::size_t length : m_givenLengths)
            for (std::size_t begin = 0; begin + length <= view.size(); ++begin)
                if (m_givenSet.count(view.substr(begin, length)) != 0) return true;
        auto [pieces, first] = m_pieces.try_emplace(text.size());
        if (first)
            for (const std::string& given : m_given) addPieces(given, text.size(), pieces->second);
        return pieces->second.count(view) != 0;
    }

    void give(const std::string& text) {
        const std::string& given = m_given.emplace_back(text);  // a deque: views of it stay valid
        m_givenSet.insert(given);
        m_givenLengths.insert(given.size());
        for (auto& [length, pieces] : m_pieces) addPieces(given, length, pieces);
    }

    static void addPieces(std::string_view given, std::size_t length,
                          std::unordered_set<std::string_view>& pieces) {
        for (std::size_t begin = 0; begin + length <= given.size(); ++begin) pieces.insert(given.substr(begin, length));
    }

    std::size_t m_numbers = 0;
    std::deque<std::string> m_given;
    std::unordered_set<std::string_view> m_givenSet;
    std::set<std::size_t> m_givenLengths;
    std::map<std::size_t, std::unordered_set<std::string_view> > m_pieces;  // of the given ones, by length
    std::map<std::string, std::string> m_serials;
    std::map<std::uint64_t, std::uint64_t> m_wwns;
};

std::string identifyString(const Bytes& identify, WordRange range) {
    std::string text;
    for (std::size_t i = 0; i < 2 * range.words; ++i) text += static_cast<char>(identify[2 * range.word + (i ^ 1)]);
    return text;
}

void putIdentifyString(Bytes& identify, WordRange range, std::string text) {
    text.resize(2 * range.words, ' ');
    for (std::size_t i = 0; i < 2 * range.words; ++i)
        identify[2 * range.word + (i ^ 1)] = static_cast<std::uint8_t>(text[i]);
}

std::uint64_t identifyWwn(const Bytes& identify) {
    std::uint64_t wwn = 0;
    for (std::size_t w = 0; w < kWorldWideName.words; ++w)
        wwn = (wwn << 16) | wire::littleEndian16(&identify[2 * (kWorldWideName.word + w)]);
    return wwn;
}

// The eight bytes of a world wide name, most significant first, and as
// IDENTIFY words hold them (each word little-endian, word 108 first).
Bytes wwnBytes(std::uint64_t wwn, bool asIdentifyWords) {
    Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(wwn >> (8 * (7 - i)));
    if (asIdentifyWords)
        for (std::size_t i = 0; i < 8; i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

void putIdentifyWwn(Bytes& identify, std::uint64_t wwn) {
    const Bytes bytes = wwnBytes(wwn, true);
    std::copy(bytes.begin(), bytes.end(), identify.begin() + 2 * kWorldWideName.word);
}

// Zeroes bytes [begin, end) of a block; true when one of them was not zero.
bool zero(Bytes& bytes, std::size_t begin, std::size_t end) {
    end = std::min(end, bytes.size());
    bool changed = false;
    for (std::size_t i = begin; i < end; ++i) {
        changed = changed || bytes[i] != 0;
        bytes[i] = 0;
    }
    return changed;
}

std::string hexDigits(std::uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 0; i < 16; ++i) text[15 - i] = digits[(value >> (4 * i)) & 0xF];
    return text;
}

class Anonymizer {
public:
    explicit Anonymizer(sim::MachineDescription& machine) : m_machine(machine) {}

    void run() {
        // The SMART sectors whose checksums were right stay right.
        for (sim::AdapterDescription& adapter : m_machine.adapters)
            for (sim::UnitDescription& unit : adapter.units)
                if (unit.ata)
                    for (std::optional<Bytes>* sector :
                         {&unit.ata->smartDataHex, &unit.ata->thresholdsHex, &unit.ata->errorLogHex})
                        if (*sector && (*sector)->size() >= ata::kSectorSize
                            && (**sector)[ata::kChecksum] == ata::checksumFor((*sector)->data()))
                            m_summed.push_back(&**sector);
        for (sim::AdapterDescription& adapter : m_machine.adapters)
            for (sim::UnitDescription& unit : adapter.units) {
                if (unit.ata) replaceAtaIdentity(unit);
                // The unit serial number page's serial.
                if (!unit.serial.empty()) unit.serial = m_pseudonyms.serial(unit.serial);
            }
        replaceHostSerials();
        // What is known now is looked for wherever else it may stand.
        knowReplacements();
        for (sim::AdapterDescription& adapter : m_machine.adapters) {
            if (adapter.inquiryDataHex) sweep(*adapter.inquiryDataHex);
            for (sim::UnitDescription& unit : adapter.units) {
                sweep(unit.inquiry);
                for (sim::LogPage& page : unit.logPages) sweep(page.bytes);
                if (unit.ata)
                    for (std::optional<Bytes>* sector : {&unit.ata->identifyHex, &unit.ata->smartDataHex,
                                                         &unit.ata->thresholdsHex, &unit.ata->errorLogHex})
                        if (*sector) sweep(**sector);
            }
        }
        sweepTexts();
        // What cannot be known to hold none of them is zeroed.
        for (sim::AdapterDescription& adapter : m_machine.adapters) {
            if (adapter.inquiryDataHex) zeroAdapterInquiry(adapter);
            for (sim::UnitDescription& unit : adapter.units) {
                zeroInquiry(unit.id, unit.inquiry);
                for (sim::LogPage& page : unit.logPages) zeroPage(unit.id, page);
                if (unit.ata) zeroAtaSectors(unit);
            }
        }
        for (Bytes* sector : m_summed) (*sector)[ata::kChecksum] = ata::checksumFor(sector->data());
        if (!m_machine.capture) m_machine.capture = sim::CaptureMark();
        m_machine.capture->anonymized = true;
        std::vector<std::string>& notes = m_machine.capture->notes;
        std::unordered_set<std::string> written(notes.begin(), notes.end());
        for (const std::string& text : m_notes)
            if (written.insert(text).second) notes.push_back(text);
    }

private:
    void note(const std::string& text) {
        if (m_noted.insert(text).second) m_notes.push_back(text);
    }

    void replaceAtaIdentity(sim::UnitDescription& unit) {
        sim::AtaDescription& drive = *unit.ata;
        if (drive.identifyHex && drive.identifyHex->size() >= ata::kSectorSize) {
            Bytes& identify = *drive.identifyHex;
            for (const WordRange range : {kSerialNumber, kMediaSerialNumber})
                putIdentifyString(identify, range, m_pseudonyms.serial(identifyString(identify, range)));
            if (const std::uint64_t wwn = identifyWwn(identify); wwn != 0)
                putIdentifyWwn(identify, m_pseudonyms.wwn(wwn));
        }
        drive.serial = m_pseudonyms.serial(drive.serial);
    }

    // Every property of a host instance whose name says it is a serial
    // number (the ATA disks' serialNum, the unit serial number page's serial
    // as the host knows it).
    void replaceHostSerials() {
        for (auto& [className, instances] : m_machine.hostInstances)
            for (sim::HostInstance& instance : instances)
                for (auto& [name, value] : instance) {
                    std::string lower = name;
                    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (lower.find("serial") == std::string::npos) continue;
                    if (auto* text = std::get_if<std::string>(&value)) *text = m_pseudonyms.serial(*text);
                }
    }

    // Each known serial (the searched ones, in the order of their text), then
    // each known world wide name (in the order of its number): in bytes as
    // text (the name most significant byte first), in the texts also the
    // name's sixteen hex digits, lower then upper case. (A searched serial's
    // pseudonym is of its length for the first 999,999 serials.)
    void knowReplacements() {
        for (const auto& [original, pseudonym] : m_pseudonyms.serials())
            if (original.size() >= kShortestSearchedSerial) {
                m_inBytes.add(original, pseudonym);
                m_inTexts.add(original, pseudonym);
            }
        for (const auto& [original, pseudonym] : m_pseudonyms.wwns()) {
            const Bytes from = wwnBytes(original, false), to = wwnBytes(pseudonym, false);
            m_inBytes.add(std::string(from.begin(), from.end()), std::string(to.begin(), to.end()));
            for (const bool upper : {false, true})
                m_inTexts.add(hexDigits(original, upper), hexDigits(pseudonym, upper));
        }
    }

    // A known serial and a known world wide name replaced in bytes, as
    // text and as IDENTIFY words hold them, two bytes a word swapped, from
    // an even or an odd byte on.
    void sweep(Bytes& bytes) {
        if (m_inBytes.empty()) return;
        for (const std::size_t swapFrom : {std::size_t(2), std::size_t(0), std::size_t(1)}) {
            swapPairs(bytes, swapFrom);
            m_inBytes.replaceIn(bytes.data(), bytes.size());
            swapPairs(bytes, swapFrom);
        }
    }

    // Swaps the bytes of each pair from byte from on; from 2 or more and
    // past the end swap nothing.
    static void swapPairs(Bytes& bytes, std::size_t from) {
        if (from > 1) return;
        for (std::size_t i = from; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    }

    // The same in the texts of the description: host instances and device
    // instance ids.
    void sweepText(std::string& text) { m_inTexts.replaceIn(text); }

    void sweepTexts() {
        for (auto& [className, instances] : m_machine.hostInstances)
            for (sim::HostInstance& instance : instances)
                for (auto& [name, value] : instance)
                    if (auto* text = std::get_if<std::string>(&value)) sweepText(*text);
        for (std::vector<sim::NodeDescription>* nodes : {&m_machine.tapeDrives, &m_machine.diskDrives})
            for (sim::NodeDescription& node : *nodes)
                if (node.instanceId) sweepText(*node.instanceId);
    }

    void zeroInquiry(const std::string& unitId, Bytes& inquiry) {
        const bool first = zero(inquiry, kInquiryVendorSpecific, kInquiryVendorSpecificEnd);
        const bool later = zero(inquiry, kInquiryLaterVendorSpecific, inquiry.size());
        if (first || later)
            note("unit " + unitId
                 + ": the vendor specific bytes of its INQUIRY data zeroed: they may hold a serial number");
    }

    // The inquiry bytes of each entry of an adapter's reply, walked as the
    // reply chains them.
    void zeroAdapterInquiry(sim::AdapterDescription& adapter) {
        Bytes& reply = *adapter.inquiryDataHex;
        if (reply.empty()) return;
        bool changed = false;
        std::set<std::size_t> seen;
        for (std::size_t bus = 0; bus < reply[0] && 4 + 8 * bus + 8 <= reply.size(); ++bus) {
            std::size_t entry = wire::littleEndian32(&reply[4 + 8 * bus + 4]);
            while (entry != 0 && entry + 12 <= reply.size() && seen.insert(entry).second) {
                const std::size_t length = wire::littleEndian32(&reply[entry + 4]);
                const std::size_t start = entry + 12;
                const std::size_t end = std::min(reply.size(), start + std::min<std::size_t>(length, reply.size()));
                changed = zero(reply, start + kInquiryVendorSpecific, std::min(end, start + kInquiryVendorSpecificEnd))
                          || changed;
                changed = zero(reply, start + kInquiryLaterVendorSpecific, end) || changed;
                entry = wire::littleEndian32(&reply[entry + 8]);
            }
        }
        if (changed)
            note(
                "adapter " + std::to_string(adapter.port)
                + ": the vendor specific bytes of the INQUIRY data in its reply zeroed: they may hold a serial number");
    }

    static bool holdsCountersOnly(const sim::LogPage& page) {
        if (page.bytes.size() < log::kHeaderLength) return false;
        const bool subpage = (page.bytes[0] & log::kSubpageFormat) != 0 && page.bytes[1] != 0;
        if (subpage && page.code != log::kSupportedPages) return false;
        return std::find(std::begin(kPagesOfCounters), std::end(kPagesOfCounters), page.code)
               != std::end(kPagesOfCounters);
    }

    // A page of counters keeps its standard parameters; the values of its
    // vendor-specific ones, of every parameter of any other page, and the
    // bytes after the parameters are zeroed. Codes, lengths and the header
    // stay, so the page still reads as the same page.
    void zeroPage(const std::string& unitId, sim::LogPage& page) {
        Bytes& bytes = page.bytes;
        if (bytes.size() <= log::kHeaderLength) return;
        const bool counters = holdsCountersOnly(page);
        bool changed = false;
        std::size_t walked = log::kHeaderLength;
        log::forEachParameter(bytes.data(), bytes.size(), [&](const log::Parameter& parameter) {
            const std::size_t end = parameter.valueOffset + parameter.length;
            if (!counters || parameter.code >= kFirstVendorParameter)
                changed = zero(bytes, parameter.valueOffset, end) || changed;
            walked = end;
        });
        changed = zero(bytes, walked, bytes.size()) || changed;
        if (changed)
            note("unit " + unitId + ": log page " + wire::codeText(page.code)
                 + (counters ? ": the values of its vendor-specific parameters and the bytes after its parameters"
                             : ": the values of its parameters")
                 + " zeroed: they may hold a serial number");
    }

    void zeroAtaSectors(sim::UnitDescription& unit) {
        sim::AtaDescription& drive = *unit.ata;
        const std::string& id = unit.id;
        if (drive.identifyHex && drive.identifyHex->size() >= ata::kSectorSize) {
            Bytes& identify = *drive.identifyHex;
            const bool wasSummed = identify[ata::identify::kIntegrityWord] == ata::kIntegritySignature;
            if (zero(identify, 2 * kIdentifyVendorSpecific.word,
                     2 * (kIdentifyVendorSpecific.word + kIdentifyVendorSpecific.words)))
                note("unit " + id
                     + ": IDENTIFY DEVICE words 129-159 (vendor specific) zeroed: they may hold a serial number");
            if (zero(identify, 2 * kWorldWideNameExtension.word,
                     2 * (kWorldWideNameExtension.word + kWorldWideNameExtension.words)))
                note("unit " + id + ": IDENTIFY DEVICE words 112-115 (world wide name extension) zeroed");
            if (wasSummed) identify[ata::kChecksum] = ata::checksumFor(identify.data());
        }
        const bool dataZeroed =
            zeroSector(drive.smartDataHex, [](Bytes& s) { return zero(s, kSmartDataVendorSpecific, ata::kChecksum); });
        if (dataZeroed)
            note("unit " + id + ": SMART data bytes 386-510 (vendor specific) zeroed: they may hold a serial number");
        const bool thresholdsZeroed = zeroSector(drive.thresholdsHex, [](Bytes& s) {
            bool changed = false;
            for (std::size_t entry = ata::thresholds::kBlockStart;
                 entry + ata::thresholds::kEntrySize <= ata::thresholds::kBlockStart + ata::thresholds::kBlockLength;
                 entry += ata::thresholds::kEntrySize)
                changed =
                    zero(s, entry + ata::thresholds::kThreshold + 1, entry + ata::thresholds::kEntrySize) || changed;
            return zero(s, kThresholdsReservedAndVendorSpecific, ata::kChecksum) || changed;
        });
        if (thresholdsZeroed)
            note("unit " + id
                 + ": the reserved and vendor specific bytes of the SMART thresholds zeroed: they may hold a serial"
                   " number");
        const bool errorLogZeroed = zeroSector(drive.errorLogHex, [](Bytes& s) {
            bool changed = false;
            for (int i = 0; i < ata::errorLog::kStructureCount; ++i) {
                const std::size_t extended = ata::errorLog::kStructures + ata::errorLog::kStructureSize * std::size_t(i)
                                             + ata::errorLog::kErrorData + kExtendedErrorInformation;
                changed = zero(s, extended, extended + kExtendedErrorInformationLength) || changed;
            }
            return zero(s, kErrorLogReserved, ata::kChecksum) || changed;
        });
        if (errorLogZeroed)
            note("unit " + id
                 + ": the extended error information (vendor specific) and reserved bytes of the SMART error log"
                   " zeroed: they may hold a serial number");
    }

    // Zeroes part of a 512-byte sector (its checksum is made right at the end).
    template <typename Zero>
    static bool zeroSector(std::optional<Bytes>& sector, Zero zeroPart) {
        if (!sector || sector->size() < ata::kSectorSize) return false;
        return zeroPart(*sector);
    }

    sim::MachineDescription& m_machine;
    Pseudonyms m_pseudonyms;
    Replacements m_inBytes, m_inTexts;
    std::vector<std::string> m_notes;  // in the order noted
    std::unordered_set<std::string> m_noted;
    std::vector<Bytes*> m_summed;
};

}  // namespace

void anonymize(sim::MachineDescription& machine) { Anonymizer(machine).run(); }

}  // namespace varnok::capture
