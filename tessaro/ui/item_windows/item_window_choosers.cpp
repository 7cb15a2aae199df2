/*
 * Wraps the modal pickers and file dialogs in functions and keeps one set of them for the whole
 * process. The set is built from the defaults when first asked for; SetItemWindowChoosers replaces
 * it as a whole after filling the gaps, so callers can invoke any of the four without testing for
 * an empty function.
 */
#include "tessaro/ui/item_windows/item_window_choosers.h"

#include "tessaro/ui/dialogs/contact_picker.h"
#include "tessaro/ui/dialogs/display_categories.h"
#include "tessaro/ui/dialogs/file_dialogs.h"

#include <list>

namespace {

ItemWindowChoosers Defaults() {
    ItemWindowChoosers defaults;
    defaults.categories = [](std::u16string& categories, CWnd* parent) {
        CDisplayCategories picker(parent);
        picker.m_categories = categories;
        // The picker edits its own copy, so a cancel leaves the caller's text as it was.
        if (picker.DoModal() != IDOK)
            return false;
        categories = picker.m_categories;
        return true;
    };
    defaults.recipients = [](std::u16string& to, std::u16string& cc, std::u16string& bcc, bool& changed, CWnd* parent) {
        CContactPicker picker(to, cc, bcc, parent);
        if (picker.DoModal() != IDOK)
            return false;
        to = picker.GetTo();
        cc = picker.GetCc();
        bcc = picker.GetBcc();
        changed = picker.GetChanged() != 0;
        return true;
    };
    defaults.openFiles = [](const std::u16string& title, std::vector<std::u16string>& chosen, CWnd* parent) {
        CTolvaneFileDialog dialog(TRUE, title, u"\\", parent);
        std::list<std::u16string> files;
        const int result = dialog.DoModalOpenFile(true, files);
        // The list is replaced whatever the result, so callers must go by the returned number and
        // not by the content.
        chosen.assign(files.begin(), files.end());
        return result;
    };
    defaults.saveFile = [](const std::u16string& title, std::u16string& path, CWnd* parent) {
        CVistaFileDialog dialog(FALSE, title, u"", parent);
        std::u16string chosen;
        const int result = dialog.DoModalSaveFile(path, chosen);
        // The proposed path is overwritten only on success.
        if (result == 0)
            path = chosen;
        return result;
    };
    return defaults;
}

ItemWindowChoosers& Choosers() {
    static ItemWindowChoosers choosers = Defaults();
    return choosers;
}

} // namespace

void SetItemWindowChoosers(ItemWindowChoosers choosers) {
    // Gaps are filled from fresh defaults, not from the set in force, so a chooser given earlier
    // does not linger: passing an empty struct restores all four.
    const ItemWindowChoosers defaults = Defaults();
    if (!choosers.categories)
        choosers.categories = defaults.categories;
    if (!choosers.recipients)
        choosers.recipients = defaults.recipients;
    if (!choosers.openFiles)
        choosers.openFiles = defaults.openFiles;
    if (!choosers.saveFile)
        choosers.saveFile = defaults.saveFile;
    Choosers() = std::move(choosers);
}

const ItemWindowChoosers& GetItemWindowChoosers() {
    return Choosers();
}
