#pragma once

// The window of a document file kept in the own store: an invisible window
// that writes the file to a working copy in the profile's Temp folder, opens
// it with its program, and on closing reads a changed copy back into the store
// in one transaction, then deletes the copy.

#include "tessaro/ui/item_windows/display_item.h"
#include "tessaro/ui/item_windows/working_copy.h"

#include <filesystem>
#include <functional>
#include <optional>

// Called with the read-back's progress window while it shows (tests look at it).
void SetFileProgressWatcherForTests(std::function<void(HWND progress)> watcher);

class CDisplayFile : public CDisplayItem {
public:
    static constexpr UINT IDD = 297;
    static constexpr std::uint64_t ProgressThreshold = 1048576;

    CDisplayFile(const tvnItem::CSuperItem& item, CEventUserSync* userAction);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void OnOK() override;
    void OnCancel() override {}
    // 0 when the window may go; KeepWindowOpen while the copy is still open
    // elsewhere (message 145; asked again at the next close) or its reading
    // back failed.
    int QueryClose() override;
    // The window stays hidden: the copy is handed to its program again.
    void BringForward() override;
    // Reads the copy back in place of the stored file, in one transaction: 0 or the code.
    int ReimportFile();

    const std::filesystem::path& WorkingCopy() const { return cPath; }
    bool EndedEarly() const { return cEndedEarly; }

protected:
    void OnSave();
    void OnCloseButton() { CloseFromUser(); }
    LRESULT OnEndEarly(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EndEarly();
    void RemoveCopy();

    std::int64_t cStoredModified = 0;
    std::optional<CopyStamp> cCopyTimes;
    std::filesystem::path cPath;
    std::u16string cName;
    std::uint64_t cSize = 0;
    bool cEndedEarly = false;
};
