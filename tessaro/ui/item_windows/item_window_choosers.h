#pragma once

// The choosers the item windows open: the category picker, the contact picker
// and the file dialogs of the dialogs folder, by default; tests put scripted
// ones in their place.

#include <functional>
#include <string>
#include <vector>

class CWnd;

struct ItemWindowChoosers {
    // The categories text in and out; true on OK.
    std::function<bool(std::u16string& categories, CWnd* parent)> categories;
    // To, Cc and Bcc in and out, and whether the picker changed them; true on OK.
    std::function<bool(std::u16string& to, std::u16string& cc, std::u16string& bcc, bool& changed, CWnd* parent)>
        recipients;
    // Files to open: one full path, or a folder followed by bare names; 0 when chosen.
    std::function<int(const std::u16string& title, std::vector<std::u16string>& chosen, CWnd* parent)> openFiles;
    // A place to save, proposing `path`; 0 with the chosen path.
    std::function<int(const std::u16string& title, std::u16string& path, CWnd* parent)> saveFile;
};

// Each chooser not given goes back to the program's own.
void SetItemWindowChoosers(ItemWindowChoosers choosers);
const ItemWindowChoosers& GetItemWindowChoosers();
