// The vendor page decoder: the qualifiers of a class's properties cut values
// out of stored log pages.
#include <optional>

#include <gtest/gtest.h>

#include "plugin/tape_plugin_callbacks.h"
#include "tests/sense/sense_fixtures.h"
#include "tests/support/world.h"

using namespace NQRVHLX20;
using varnok::test::World;

namespace {

// Feeds hand-built log pages to addTranslatedPages and checks which values the qualifiers of a
// property cut out of them. Each test loads a small class into a World; a helper creates an
// instance of it, has it filled from the pages of an invented drive and reads the properties back
// by name. Qualifiers work in order: byte start, byte end and bit mask describe a field, and
// TAPE_PAGE with the TAPE_PARAMETER right after it requests it. A property that no request could
// fill stays null. Pages are passed as shared, constant byte vectors.
rawPageBuffer bytes(std::vector<BYTE> page) { return std::make_shared<const std::vector<BYTE> >(std::move(page)); }

// A TapeAlert-style page 2Eh with parameters of several widths; code 7 twice.
const std::vector<BYTE> kPage2E = {
    0x2e, 0x00, 0x00, 0x3b,                          // header, 59 bytes of parameters
    0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x2c,  // 0001h: 300
    0x00, 0x02, 0x00, 0x01, 0x03,                    // 0002h
    0x00, 0x03, 0x00, 0x01, 0x01,                    // 0003h
    0x00, 0x04, 0x00, 0x01, 0x02,                    // 0004h
    0x00, 0x05, 0x00, 0x06, 'L',  'T',  'O',  '4', 0x00, 0x00,  // 0005h: text and two zero bytes
    0x00, 0x06, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78,  // 0006h
    0x00, 0x07, 0x00, 0x02, 0x00, 0x05,              // 0007h: 5
    0x00, 0x07, 0x00, 0x02, 0x00, 0x09,              // 0007h again: 9
    0x00, 0x08, 0x00, 0x02, 0xab, 0xcd,              // 0008h, the last bytes of the page
};

// One property of the test class. Its name goes into the class text and is used again to read the
// value, so it must be a valid and unique property name.
struct decodeCase {
    const char* name;
    const char* declaration;  // qualifiers and type
    TCIMValue expected;       // null: left unset
};

// A field is end - start + 1 bytes, read big-endian from the first value byte. field47 is four
// bytes wide and gives 00 00 01 2c, 300; field23 is two wide and gives 00 00, although bytes 2 and
// 3 hold 01 2c. narrowed16 reads 12 34 56 78 and keeps the low 16 bits. Parameter 0007h is stored
// twice: a field request ends with the last copy, 9, a whole one with the first, 5.
const decodeCase kCases[] = {
    {"whole32", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32", TCIMValue(std::uint32_t(300))},
    {"field01", "[TAPE_BYTE_START(0), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32",
     TCIMValue(std::uint32_t(0))},
    // The start fixes nothing but the width: the field begins at the first value byte.
    {"field23", "[TAPE_BYTE_START(2), TAPE_BYTE_END(3), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32",
     TCIMValue(std::uint32_t(0))},
    {"field47", "[TAPE_BYTE_START(4), TAPE_BYTE_END(7), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32",
     TCIMValue(std::uint32_t(300))},
    {"narrowed16", "[TAPE_BYTE_START(0), TAPE_BYTE_END(3), TAPE_PAGE(0x2e), TAPE_PARAMETER(6)] uint16",
     TCIMValue(std::uint16_t(0x5678))},
    {"whole64", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(6)] uint64", TCIMValue(std::uint64_t(0x12345678))},
    {"maskHit", "[TAPE_BYTE_START(0), TAPE_BYTE_END(0), TAPE_BIT_MASK(2), TAPE_PAGE(0x2e), TAPE_PARAMETER(2)] boolean",
     TCIMValue(true)},
    {"maskMiss", "[TAPE_BYTE_START(0), TAPE_BYTE_END(0), TAPE_BIT_MASK(2), TAPE_PAGE(0x2e), TAPE_PARAMETER(3)] boolean",
     TCIMValue(false)},
    // The mask is widened with its sign: the high bits of the six-byte field count.
    {"maskWidened",
     "[TAPE_BYTE_START(0), TAPE_BYTE_END(5), TAPE_BIT_MASK(-2147483648), TAPE_PAGE(0x2e), TAPE_PARAMETER(5)] boolean",
     TCIMValue(true)},
    {"fieldWithoutMask", "[TAPE_BYTE_START(0), TAPE_BYTE_END(0), TAPE_PAGE(0x2e), TAPE_PARAMETER(2)] boolean", TCIMValue()},
    {"wholeBit0Clear", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(4)] boolean", TCIMValue(false)},
    {"wholeBit0Set", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(2)] boolean", TCIMValue(true)},
    {"text", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(5)] string", TCIMValue("LTO4")},
    {"textField", "[TAPE_BYTE_START(0), TAPE_BYTE_END(2), TAPE_PAGE(0x2e), TAPE_PARAMETER(5)] string", TCIMValue("LTO")},
    // The qualifier right after TAPE_PAGE is passed over: its start is never taken,
    // so the later request reads the whole value.
    {"startAfterPage",
     "[TAPE_PAGE(0x2e), TAPE_BYTE_START(0), TAPE_PARAMETER(1), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] "
     "uint32",
     TCIMValue(std::uint32_t(300))},
    {"maskAfterRequest",
     "[TAPE_BYTE_START(0), TAPE_BYTE_END(0), TAPE_PAGE(0x2e), TAPE_PARAMETER(2), TAPE_BIT_MASK(2)] boolean", TCIMValue()},
    // Start and end carry over to the next request of the declaration.
    {"carriedOver",
     "[TAPE_BYTE_START(0), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(6)] "
     "uint32",
     TCIMValue(std::uint32_t(0x1234))},
    {"repeatedField", "[TAPE_BYTE_START(0), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(7)] uint16",
     TCIMValue(std::uint16_t(9))},
    {"repeatedWhole", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(7)] uint16", TCIMValue(std::uint16_t(5))},
    {"endBeforeStart", "[TAPE_BYTE_START(2), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32", TCIMValue()},
    {"pageLast", "[TAPE_BYTE_START(0), TAPE_BYTE_END(1), TAPE_PAGE(0x2e)] uint32", TCIMValue()},
    {"fieldPastPage", "[TAPE_BYTE_START(0), TAPE_BYTE_END(7), TAPE_PAGE(0x2e), TAPE_PARAMETER(8)] uint64", TCIMValue()},
    {"hugeField", "[TAPE_BYTE_START(0), TAPE_BYTE_END(2147483647), TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint64",
     TCIMValue()},
    {"absentParameter", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(0x99)] uint32", TCIMValue()},
    {"absentPage", "[TAPE_PAGE(0x0d), TAPE_PARAMETER(0)] uint32", TCIMValue()},
    {"otherType", "[TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint8", TCIMValue()},
};

// Writes one property per table row into a single class, so one decoding run covers the whole
// table. The base class supplies instanceID and Caption.
std::string caseClass() {
    std::string mof = "class QRVSG_TestDecode : QRVSG_SCSISensePageData {\n";
    for (const decodeCase& c : kCases)
        mof += std::string("    ") + c.declaration + " " + c.name + ";\n";
    return mof + "};\n";
}

// Decodes the pages into a fresh instance of a test class.
class decoded {
public:
    // The class must already be loaded into the World, because the result of GetClass is used
    // directly.
    decoded(World& world, const std::string& className, const rawPageList& pages) {
        boost::shared_ptr<ICIMNamespace> cimNamespace = world.host.dataNamespace();
        m_instance = cimNamespace->GetClass(className, TCIMContext())->CreateInstance(TCIMContext());
        // Bus and LUN are not set here and appear as 0 in the instanceID.
        scsiDevice device;
        // Padded to eight characters as a drive reports it. The padding is kept, so the Caption
        // has two spaces between vendor and product.
        device.vendor = "QRVTAPE ";
        device.product = "LTO Gen 4";
        device.portNumber = 2;
        device.targetId = 5;
        world.plugin->addTranslatedPages(cimNamespace, device, pages, m_instance);
    }
    // The name must be one the class declares; a declared property that was not filled gives a
    // null value.
    TCIMValue value(const std::string& name) const {
        return m_instance->GetProperty(name, TCIMContext())->GetValue(TCIMContext());
    }

private:
    boost::shared_ptr<ICIMInstance> m_instance;
};

TEST(SenseDecoder, QualifierWalk) {
    World world("{}", {caseClass()});
    const decoded instance(world, "QRVSG_TestDecode", {bytes(kPage2E)});

    EXPECT_EQ(instance.value("instanceID"), TCIMValue("Port:2|Target:5|Bus:0|Lun:0"));
    EXPECT_EQ(instance.value("Caption"), TCIMValue("QRVTAPE  LTO Gen 4"));
    // maskWidened depends on the sign: -2147483648 becomes FFFFFFFF80000000h, which meets the high
    // bytes of 4C544F340000h. Unwidened, 80000000h would meet only 4F340000h, where that bit is
    // clear, and the result would be false.
    for (const decodeCase& c : kCases)
        EXPECT_EQ(instance.value(c.name), c.expected) << c.name;

    // The numbers are the field bounds and the mask, with -1 for what the declaration has not
    // given: whole32 logs three times -1, maskHit logs 0 0 2.
    EXPECT_TRUE(world.logged("TTapePluginCallbacks::addTranslatedPages -1 -1 -1"));
    EXPECT_TRUE(world.logged("TTapePluginCallbacks::addTranslatedPages 0 0 2"));
    EXPECT_TRUE(world.logged("whole32 4 uint32"));
    // Page and parameter are logged in decimal: 2Eh is 46 and 99h is 153. A parameter absent from
    // a stored page is reported, while a page that was not stored at all, 0Dh or 13, is passed
    // over in silence.
    EXPECT_TRUE(world.logged("46 153 Not Found"));
    EXPECT_FALSE(world.logged("13 0 Not Found"));
    EXPECT_FALSE(world.loggedContaining("endBeforeStart "));
    // Level 1 receives the refused values, as the next test shows, and no value in this table is
    // refused.
    EXPECT_TRUE(world.log(1).empty());
}

TEST(SenseDecoder, RefusedValueIsLoggedAndTheNextRequestFollows) {
    // The first property is an array, but the decoder offers it single numbers, so both of its
    // requests are refused for their type.
    World world("{}", {"class QRVSG_TestRefused : QRVSG_SCSISensePageData {\n"
                       "  [TAPE_BYTE_START(0), TAPE_BYTE_END(1), TAPE_PAGE(0x2e), TAPE_PARAMETER(7),\n"
                       "   TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint16 refused[];\n"
                       "  [TAPE_PAGE(0x2e), TAPE_PARAMETER(1)] uint32 accepted;\n"
                       "};\n"});
    const decoded instance(world, "QRVSG_TestRefused", {bytes(kPage2E)});

    // One line per request: the second parameter 0007h is not tried again.
    const std::string refusal = TranslateStatusCode(HLX_E_TYPE_MISMATCH);
    // The number is the stored length of the parameter, 2 for 0007h and 4 for 0001h.
    EXPECT_EQ(world.log(1), (std::vector<std::string>{refusal + " refused 2 uint16[]", refusal + " refused 4 uint16[]"}));
    EXPECT_TRUE(instance.value("refused").IsNull());
    // A refusal does not stop the walk: the property declared after the refused one is still
    // decoded.
    EXPECT_EQ(instance.value("accepted"), TCIMValue(std::uint32_t(300)));
    EXPECT_FALSE(world.loggedContaining("Not Found"));
}

TEST(SenseDecoder, LastNErrors) {
    struct row {
        const char* what;
        std::vector<BYTE> page;
        // No value means that the property stays null; an empty vector means an array without
        // elements.
        std::optional<std::vector<std::string> > texts;
    };
    // After the four-byte header each event has a two-byte code, a two-byte length and its text.
    // In the first row the lengths are 8, 0 and 5, and the last text stops at its zero byte,
    // leaving LO. The page code is compared as a whole byte, so 87h is not taken for 07h.
    const row rows[] = {
        {"three events",
         {0x07, 0, 0, 0x19, 0, 0, 0, 8, 'W', 'R', 'I', 'T', 'E', ' ', '1', '2', 0, 1, 0, 0, 0, 2, 0, 5, 'L', 'O', 0, 'A', 'D'},
         std::vector<std::string>{"WRITE 12", "", "LO"}},
        {"no events", {0x07, 0, 0, 0}, std::vector<std::string>{}},
        {"flagged page code", {0x87, 0, 0, 6, 0, 0, 0, 2, 'A', 'B'}, std::nullopt},
        {"other page", {0x2e, 0, 0, 6, 0, 0, 0, 2, 'A', 'B'}, std::nullopt},
        {"last event past the page", {0x07, 0, 0, 0x0b, 0, 0, 0, 2, 'A', 'B', 0, 1, 0, 9, 'C', 'D', 'E'},
         std::vector<std::string>{"AB"}},
        {"bytes beyond the page length", {0x07, 0, 0, 6, 0, 0, 0, 2, 'A', 'B', 0, 1, 0, 1, 'C'},
         std::vector<std::string>{"AB"}},
    };
    World world("{}", {"class QRVSG_TestLastErrors : QRVSG_SCSISensePageData { string lastNErrors[]; };"});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new instance for each row, so texts from the row before cannot remain.
        const decoded instance(world, "QRVSG_TestLastErrors", {bytes(r.page)});
        const TCIMValue value = instance.value("lastNErrors");
        if (!r.texts) {
            EXPECT_TRUE(value.IsNull());
            continue;
        }
        // Holds for the page without events too, which gives an empty array and not null.
        ASSERT_TRUE(value.IsArray());
        std::vector<std::string> texts;
        for (const TCIMValue& element : value.GetArray())
            texts.push_back(element.GetString());
        EXPECT_EQ(texts, *r.texts);
    }
}

// Pages whose lengths lie are read no further than they were stored.
TEST(SenseDecoder, LyingLengthsStayInsideThePage) {
    struct row {
        const char* what;
        std::vector<BYTE> page;
        bool firstDecoded;
    };
    // In the first row the header claims 64 bytes and 0001h claims four value bytes, but only
    // three are stored, so nothing is decoded. In the last row 0001h is complete and gives 300,
    // while 0006h claims 255 bytes and has none.
    const row rows[] = {
        {"header claims more than was stored", {0x2e, 0, 0, 0x40, 0, 1, 0, 4, 0, 0, 1}, false},
        {"parameter header cut off", {0x2e, 0, 0, 2, 0, 1}, false},
        {"value runs past the page", {0x2e, 0, 0, 6, 0, 1, 0, 8, 0, 0}, false},
        {"good parameter, then one running past", {0x2e, 0, 0, 0x0c, 0, 1, 0, 4, 0, 0, 1, 0x2c, 0, 6, 0, 0xff}, true},
    };
    World world("{}", {caseClass()});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const decoded instance(world, "QRVSG_TestDecode", {bytes(r.page)});
        EXPECT_EQ(instance.value("whole32").IsNull(), !r.firstDecoded);
        // This property and the next both read parameter 0006h, which no row holds in full.
        EXPECT_TRUE(instance.value("whole64").IsNull());
        EXPECT_TRUE(instance.value("narrowed16").IsNull());
    }
}

}  // namespace
