/*
 * Turns the results of login, account creation and space queries into XML. Each toXml lets the
 * base class write its part first and then appends its own children, with numeric states given as
 * names.
 */
#include "kessaro_adapter/online/interfaces/online_events.h"

#include <tinyxml.h>

#include "kessaro_adapter/options/serializable.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::online {

namespace {

const char* statusName(std::int32_t status) {
    static const char* const names[] = {"FAILED",      "SUCCESS",  "ACCOUNT_EXPIRED", "ACCOUNT_FULL",
                                        "INVALID_PWD", "NO_EXIST", "USED",            "SERVER_UNREACHEABLE"};
    // The status is the index into the table, so the order of the names is fixed. 0 to 7 have a
    // name; -1 and 8 give UNKNOWN.
    if (status < 0 || status >= static_cast<std::int32_t>(std::size(names)))
        return "UNKNOWN";
    return names[status];
}

} // namespace

void SetCredentialEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "status", statusName(status));
    if (profile) {
        // InsertEndChild stores a copy and returns it, so the profile must write into the returned
        // node.
        TiXmlNode* written = element.InsertEndChild(TiXmlElement("profile"));
        profile->write(*written->ToElement());
    }
}

void CreateOnlineAccountEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    const char* name = status == 0 ? "FAILED" : status == 1 ? "SUCCESS" : "UNKNOWN";
    tools::appendTextElement(&element, "status", name);
    // Only status 0 carries the error fields; any other status, even an unknown one, writes the
    // account if there is one.
    if (status == 0) {
        tools::appendTextElement(&element, "errorCode", std::to_string(errorCode).c_str());
        tools::appendTextElement(&element, "errorMessage", errorMessage.c_str());
    } else if (account) {
        account->write(element);
    }
}

void GetOnlineAccountSpaceEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "usedonlinespace", tools::toUtf8(used).c_str());
    tools::appendTextElement(&element, "totalonlinespace", tools::toUtf8(total).c_str());
}

} // namespace tvn::online
