/*
 * Looks up the typed class for a property or component name. Properties go through one table that
 * pairs a name with a maker function, so a further typed property needs its own row there;
 * components are picked by plain comparisons. Both lookups match the exact upper-case spelling,
 * and a name they don't find gets the generic class.
 */
#include "tessaro/adaptors/icalendar/ics_policies.h"

#include "tessaro/adaptors/icalendar/ics_components.h"

#include <functional>
#include <string_view>
#include <utility>

namespace {

// One instantiation per class gives a plain function whose address fits the table's pointer type;
// Typed must be constructible without arguments.
template <typename Typed>
std::unique_ptr<CICSProperty> Make() {
    return std::make_unique<Typed>();
}

using PropertyMaker = std::unique_ptr<CICSProperty> (*)();

// Names as views: compared as C strings, every property measured each name before it.
const std::pair<std::string_view, PropertyMaker> kPropertyClasses[] = {
    {"DTSTART", Make<CICSPropertyDTSTART>},
    {"DTEND", Make<CICSPropertyDTEND>},
    {"DTSTAMP", Make<CICSPropertyDTSTAMP>},
    {"DUE", Make<CICSPropertyDUE>},
    {"LOCATION", Make<CICSPropertyLOCATION>},
    {"UID", Make<CICSPropertyUID>},
    {"DESCRIPTION", Make<CICSPropertyDESCRIPTION>},
    {"SUMMARY", Make<CICSPropertySUMMARY>},
    {"PRIORITY", Make<CICSPropertyPRIORITY>},
    {"DURATION", Make<CICSPropertyDURATION>},
    {"ATTACH", Make<CICSPropertyATTACH>},
    {"LAST-MODIFIED", Make<CICSPropertyLASTMODIFIED>},
    {"CONTACT", Make<CICSPropertyCONTACT>},
    {"RRULE", Make<CICSPropertyRRULE>},
    {"RECURRENCE-ID", Make<CICSPropertyRECURRENCE_ID>},
    {"SEQUENCE", Make<CICSPropertySEQUENCE>},
    {"EXDATE", Make<CICSPropertyEXDATE>},
    {"ACTION", Make<CICSPropertyACTION>},
    {"TRIGGER", Make<CICSPropertyTRIGGER>},
    {"REPEAT", Make<CICSPropertyREPEAT>},
    {"ATTENDEE", Make<CICSPropertyATTENDEE>},
    {"URL", Make<CICSPropertyURL>},
};

} // namespace

// Built on the first call; the language runs this initialisation once, even when several threads
// arrive together.
const CICSPropertyPolicy& CICSPropertyPolicy::GetInstance() {
    static const CICSPropertyPolicy instance;
    return instance;
}

std::unique_ptr<CICSProperty> CICSPropertyPolicy::CreateNewProperty(const std::string& name) const {
    for (const auto& [known, make] : kPropertyClasses) {
        if (name == known)
            return make();
    }
    // The generic property is made without the name, whereas the component fallback below receives
    // it.
    return std::make_unique<CICSProperty>();
}

const CICSComponentPolicy& CICSComponentPolicy::GetInstance() {
    static const CICSComponentPolicy instance;
    return instance;
}

std::unique_ptr<CICSComponent> CICSComponentPolicy::CreateNewComponent(const std::string& name) const {
    if (name == "VEVENT")
        return std::make_unique<CICSVEvent>();
    if (name == "VALARM")
        return std::make_unique<CICSVAlarm>();
    return std::make_unique<CICSComponent>(name);
}
