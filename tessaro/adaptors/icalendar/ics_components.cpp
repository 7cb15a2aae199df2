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
    case 0: return audio_;
    case 2: return email_;
    case 3: return procedure_;
    default: return display_;
    }
}

int CICSVAlarm::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    int copy = pIterator;
    if (!CICSComponent::LoadIndirect(copy, pLines))
        return 0;
    auto* action = dynamic_cast<CICSPropertyACTION*>(FindProperty("ACTION", 0));
    if (!action)
        return 0;
    alarmType_ = action->GetActionType();
    return KindOf(alarmType_).LoadIndirect(pIterator, pLines);
}

void CICSVAlarm::SaveToStrings(ICSLines& out) { KindOf(alarmType_).SaveToStrings(out); }
