#pragma once

// The question asked when the user opens or deletes one occurrence of a
// recurring calendar entry: this occurrence only, or the whole series.

#include "tessaro/ui/framework/dialog_father.h"

#include <cstdint>
#include <string>

namespace tvnItem {
class CCalendarItem;
}

class CAskRecur : public CDialogFather {
public:
    static constexpr UINT IDD = 648;
    enum Action { Open = 0, Delete = 1 };
    enum Choice { ThisOccurrence = 0, TheSeries = 1 };

    explicit CAskRecur(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void SetAction(int action) { cAction = action; }
    void SetSubject(const std::u16string& subject) { cSubject = subject; }
    // The subject of the occurrence: its exception's own subject when it has one.
    void SetSubjectFromItem(tvnItem::CCalendarItem* item, std::uint32_t occurrenceMinutes);
    int GetChoice() const { return cChoice; }
    const std::u16string& GetSubject() const { return cSubject; }

    // The question with as much of the subject as the room allows: all of it,
    // its start and "...", or none when fewer than 5 characters fit.
    static std::u16string FitQuestion(const std::u16string& format, const std::u16string& subject, int room);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnRadioDoubleClick();
    DECLARE_MESSAGE_MAP()

private:
    int cAction = Open;
    int cChoice = ThisOccurrence;
    std::u16string cSubject;
};
