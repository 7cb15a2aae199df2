#include "tessaro/adaptors/icalendar/ics_components.h"

#include "tessaro/adaptors/icalendar/ics_policies.h"

CICSVAlarm* CICSVEvent::Get_Alarm(int index, bool create) {
    if (auto* alarm = dynamic_cast<CICSVAlarm*>(GetComponent("VALARM", index)))
        return alarm;
    if (!create)
        return nullptr;
    auto created = std::make_unique<CICSVAlarm>();
    CICSVAlarm* alarm = created.get();
    cItems.push_back(std::move(created));
    return alarm;
}

CICSVAlarmKind& CICSVAlarm::KindOf(int type) {
    switch (type) {
    case 0: return Held(audio_);
    case 2: return Held(email_);
    case 3: return Held(procedure_);
    default: return Held(display_);
    }
}

// The alarm's kind comes from its own ACTION line, found by a scan of its
// level: parsing the whole alarm to learn it, and then again as that kind,
// doubled the work at every level of alarms nested in alarms.
int CICSVAlarm::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    if (pIterator < 0)
        return 0;
    int depth = 0;
    for (std::size_t i = static_cast<std::size_t>(pIterator) + 1; i < pLines.size(); ++i) {
        const std::string& line = pLines[i];
        if (LineNameIs(line, "BEGIN")) {
            ++depth;
        } else if (LineNameIs(line, "END")) {
            if (depth-- == 0)
                break;
        } else if (depth == 0 && LineNameIs(line, "ACTION")) {
            CICSPropertyACTION action;
            int line = static_cast<int>(i);
            if (!action.LoadIndirect(line, pLines))
                return 0;
            alarmType_ = action.GetActionType();
            return KindOf(alarmType_).LoadIndirect(pIterator, pLines);
        }
    }
    return 0;
}

void CICSVAlarm::SaveToStrings(ICSLines& out) { KindOf(alarmType_).SaveToStrings(out); }
