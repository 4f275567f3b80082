// Decoded vendor page instances. Which bytes of which log page feed a property
// is not written here: it comes with the class definition, as TAPE_* qualifiers
// on the property, walked in the order the host reports them.
//
// A stored page is a LOG SENSE page as the device returned it (wire/log_page.h);
// nothing is read outside the stored page, whatever its lengths claim.
#include <algorithm>
#include <string>
#include <vector>

#include "sense/sense_collector.h"
#include "sense/sense_support.h"
#include "wire/bytes.h"
#include "wire/device_key.h"
#include "wire/log_page.h"

using namespace NQRVHLX20;
using varnok::wire::bigEndian;
namespace wirelog = varnok::wire::log;
using varnok::collector::coreLog;
using varnok::collector::textUpToZero;

namespace {

const int kNotGiven = -1;
const int kLastNErrorEventsPage = wirelog::kLastNErrorEvents;

// Byte start, byte end and bit mask as the qualifiers seen so far set them.
struct fieldQualifiers {
    int start = kNotGiven;
    int end = kNotGiven;
    int mask = kNotGiven;
};

typedef wirelog::Parameter logParameter;

// The stored pages an instance is decoded from, each walked once: for every
// code byte the first stored page with it, and that page's parameters in order.
class pageIndex {
public:
    struct page {
        int code;
        const std::vector<BYTE>* bytes;
        std::size_t end;
        std::vector<logParameter> parameters;
    };

    explicit pageIndex(const rawPageList& pages) {
        for (const rawPageBuffer& stored : pages) {
            if (!stored || stored->empty() || find((*stored)[0]))
                continue;
            page entry{(*stored)[0], stored.get(), wirelog::parametersEnd(stored->data(), stored->size()), {}};
            wirelog::forEachParameter(stored->data(), stored->size(),
                                      [&](const logParameter& parameter) { entry.parameters.push_back(parameter); });
            m_pages.push_back(std::move(entry));
        }
    }

    // The first stored page whose code byte, flags included, equals pageCode.
    const page* find(int pageCode) const {
        for (const page& entry : m_pages)
            if (entry.code == pageCode)
                return &entry;
        return nullptr;
    }

private:
    std::vector<page> m_pages;
};

// Sets an integer property of the declared width; false for other types.
bool setNumber(ICIMProperty& property, ECIMType type, std::uint64_t value) {
    switch (type) {
    case eCIMUInt16:
        property.SetValue(TCIMValue(static_cast<std::uint16_t>(value)), TCIMContext());
        return true;
    case eCIMUInt32:
        property.SetValue(TCIMValue(static_cast<std::uint32_t>(value)), TCIMContext());
        return true;
    case eCIMUInt64:
        property.SetValue(TCIMValue(static_cast<std::uint64_t>(value)), TCIMContext());
        return true;
    default:
        return false;
    }
}

// A field of the given width from the first value byte of the parameter.
void setFromField(ICIMProperty& property, ECIMType type, const BYTE* field, std::size_t width, int mask) {
    if (type == eCIMString) {
        property.SetValue(TCIMValue(textUpToZero(field, width)), TCIMContext());
        return;
    }
    const std::uint64_t value = bigEndian(field, width);
    if (type == eCIMBoolean) {
        if (mask != kNotGiven)
            property.SetValue(TCIMValue((value & static_cast<std::uint64_t>(static_cast<std::int64_t>(mask))) != 0),
                              TCIMContext());
        return;
    }
    setNumber(property, type, value);
}

// The whole value of the parameter.
void setFromValue(ICIMProperty& property, ECIMType type, const BYTE* value, std::size_t length) {
    if (type == eCIMString) {
        property.SetValue(TCIMValue(textUpToZero(value, length)), TCIMContext());
        return;
    }
    const std::uint64_t number = bigEndian(value, length);
    if (type == eCIMBoolean) {
        property.SetValue(TCIMValue((number & 1) != 0), TCIMContext());
        return;
    }
    setNumber(property, type, number);
}

std::string typeText(const TCIMType& type) { return type.GetName(); }

// Decodes one TAPE_PAGE/TAPE_PARAMETER request into the named property.
void decodeRequest(ICIMInstance& instance, const std::string& propertyName, int pageCode, int parameterCode,
                   const fieldQualifiers& field, const pageIndex& pages) {
    coreLog(3, "TTapePluginCallbacks::addTranslatedPages " + std::to_string(field.start) + " " +
                   std::to_string(field.end) + " " + std::to_string(field.mask));

    const bool fieldForm = field.start != kNotGiven && field.end != kNotGiven;
    if (fieldForm && field.end < field.start)
        return;
    const pageIndex::page* indexed = pages.find(pageCode);
    if (!indexed)
        return;

    const std::vector<BYTE>* page = indexed->bytes;
    const std::size_t end = indexed->end;
    const std::size_t width = fieldForm ? static_cast<std::size_t>(static_cast<std::int64_t>(field.end) - field.start + 1) : 0;
    bool found = false;
    for (const logParameter& parameter : indexed->parameters) {
        if (static_cast<int>(parameter.code) != parameterCode)
            continue;
        found = true;
        boost::shared_ptr<ICIMProperty> property = instance.GetProperty(propertyName, TCIMContext());
        const TCIMType type = property->GetType(TCIMContext());
        coreLog(3, propertyName + " " + std::to_string(parameter.length) + " " + typeText(type));
        try {
            if (!fieldForm) {
                setFromValue(*property, type.GetType(), page->data() + parameter.valueOffset, parameter.length);
                break;
            }
            // A field reaching past the page is left undecoded.
            if (width <= end - parameter.valueOffset)
                setFromField(*property, type.GetType(), page->data() + parameter.valueOffset, width, field.mask);
        } catch (THLXException& refused) {
            coreLog(1, refused.TranslateStatusCode() + " " + propertyName + " " + std::to_string(parameter.length) +
                            " " + typeText(property->GetType(TCIMContext())));
            break;
        }
    }
    if (!found)
        coreLog(3, std::to_string(pageCode) + " " + std::to_string(parameterCode) + " " + "Not Found");
}

// The texts of every parameter of the Last n Error Events page.
void setLastNErrors(ICIMInstance& instance, const pageIndex& pages) {
    const pageIndex::page* page = pages.find(kLastNErrorEventsPage);
    if (!page)
        return;
    std::vector<TCIMValue> texts;
    for (const logParameter& parameter : page->parameters)
        texts.emplace_back(textUpToZero(page->bytes->data() + parameter.valueOffset, parameter.length));
    instance.SetProperty("lastNErrors", TCIMValue(TCIMType(eCIMString), 0, texts), TCIMContext());
}

}  // namespace

void TSenseCollector::addTranslatedPages(boost::shared_ptr<ICIMNamespace> /*cimNamespace*/, scsiDevice device,
                                         rawPageList rawPages, boost::shared_ptr<ICIMInstance> instance) {
    const std::string id = varnok::wire::deviceKey(device.portNumber, device.targetId, device.pathId, device.lun);
    instance->SetProperty("instanceID", TCIMValue(id), TCIMContext());
    instance->SetProperty("Caption", TCIMValue(device.vendor + " " + device.product), TCIMContext());

    std::vector<boost::shared_ptr<ICIMPropertyDecl> > declarations;
    {
        boost::shared_ptr<ICIMClass> pageClass = instance->GetClass(TCIMContext());
        pageClass->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&declarations), TCIMContext());
    }

    const pageIndex pages(rawPages);
    std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;  // of one declaration at a time
    for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
        const std::string name = declaration->GetName(TCIMContext());
        if (name == "lastNErrors")
            setLastNErrors(*instance, pages);

        qualifiers.clear();
        declaration->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
        // Byte start, end and mask act on the TAPE_PAGE qualifiers after them;
        // TAPE_PARAMETER must follow its TAPE_PAGE directly.
        fieldQualifiers field;
        for (std::size_t k = 0; k < qualifiers.size(); ++k) {
            const std::string qualifier = qualifiers[k]->GetName(TCIMContext());
            if (qualifier == "TAPE_PAGE") {
                const int pageCode = static_cast<int>(qualifiers[k]->GetValue(TCIMContext()));
                ++k;
                if (k < qualifiers.size() && qualifiers[k]->GetName(TCIMContext()) == "TAPE_PARAMETER")
                    decodeRequest(*instance, name, pageCode, static_cast<int>(qualifiers[k]->GetValue(TCIMContext())),
                                  field, pages);
            } else if (qualifier == "TAPE_BYTE_START") {
                field.start = static_cast<int>(qualifiers[k]->GetValue(TCIMContext()));
            } else if (qualifier == "TAPE_BYTE_END") {
                field.end = static_cast<int>(qualifiers[k]->GetValue(TCIMContext()));
            } else if (qualifier == "TAPE_BIT_MASK") {
                field.mask = static_cast<int>(qualifiers[k]->GetValue(TCIMContext()));
            }
        }
    }
}
