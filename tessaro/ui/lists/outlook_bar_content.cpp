/*
 * Decides which folders and items the navigation bar shows and writes them into the bar.
 * OutlookBarContent builds plain data from the state alone, without touching a window, and
 * FillOutlookBar then turns the message numbers into captions and inserts them. The order of the
 * vectors is the order on screen.
 */
#include "tessaro/ui/lists/outlook_bar_content.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"

namespace {

// With neither a source PC nor an online account the folder has no items, yet it is still shown.
OutlookBarFolder Online(const OutlookBarState& state) {
    OutlookBarFolder folder{4488, 51, -1, {}};
    if (state.sourcePc && state.onlineConfigured)
        folder.items = {{25, 56, 1002}, {4612, 57, 1004}, {4610, 59, 1003}, {4611, 60, 1005}};
    else if (state.sourcePc)
        folder.items = {{4690, 56, 1001}};
    else if (state.onlineConfigured)
        folder.items = {{4612, 57, 1004}};
    return folder;
}

OutlookBarFolder Email(const OutlookBarState& state) {
    OutlookBarFolder folder{1092, 14, 2, {{4246, 27, 0}}};
    // Added before the fixed items, so that it comes second in the folder.
    if (state.postItemShown && state.postOption)
        folder.items.push_back({4247, 55, 0});
    folder.items.insert(folder.items.end(), {{1026, 28, 0}, {1032, 30, 0}, {1033, 30, 0}, {1028, 29, 0}});
    // On the source PC only the value 2 counts, elsewhere any value but 0: a value of 1 gives
    // caption 791 here and 4243 on another PC.
    const bool sendAll = state.sourcePc ? state.exchangeValue == 2 : state.exchangeValue != 0;
    folder.items.push_back({sendAll ? 4243 : 791, 43, 0});
    return folder;
}

OutlookBarFolder Favourites(const OutlookBarState& state) {
    OutlookBarFolder folder{1079, 18, 1024, {{1030, 31, 0}, {1026, 32, 0}, {1025, 42, 0}}};
    if (state.secureBrowsingItemShown)
        folder.items.push_back({state.secureBrowsingOn ? 320 : 313, 49, 0});
    return folder;
}

OutlookBarFolder Files() {
    return {1289, 44, 512, {{919, 39, 0}, {1026, 40, 0}, {1045, 41, 0}}};
}

} // namespace

std::vector<OutlookBarFolder> OutlookBarContent(const OutlookBarState& state) {
    std::vector<OutlookBarFolder> folders;
    if (state.onlineShown)
        folders.push_back(Online(state));
    // The pair changes its inner order with its place: at the front the files lead, at the end the
    // favourites do.
    if (state.fileFirst && state.favouritesAndFilesShown) {
        folders.push_back(Files());
        folders.push_back(Favourites(state));
    }
    if (!state.fileOnly) {
        if (state.emailShown)
            folders.push_back(Email(state));
        if (state.contactsShown)
            folders.push_back({1072, 7, 4, {{1030, 35, 0}, {1026, 36, 0}, {4613, 58, 0}}});
        const int client = state.mailClientKind;
        // Clients 1 and 4 get the folders of kinds 64, 128 and 32; client 3 gets only kind 64, and
        // only with the organiser shown.
        const bool allThree = client == 1 || client == 4;
        const bool calendarOnly = client == 3 && state.organiserShown;
        if (allThree || calendarOnly)
            folders.push_back({1065, 12, 64, {{1030, 25, 0}, {1026, 26, 0}}});
        if (allThree) {
            folders.push_back({1097, 8, 128, {{1030, 37, 0}, {1026, 38, 0}}});
            folders.push_back({1094, 9, 32, {{1030, 33, 0}, {1026, 34, 0}}});
        }
    }
    if (!state.fileFirst && state.favouritesAndFilesShown) {
        folders.push_back(Favourites(state));
        folders.push_back(Files());
    }
    return folders;
}

void FillOutlookBar(CGfxOutBarCtrl& bar, const std::vector<OutlookBarFolder>& content,
                    std::vector<int>* kindOfFolder) {
    bar.ClearFolders();
    // Emptied first, so that entry n is the kind of the bar's folder n even when the caller reuses
    // the vector.
    if (kindOfFolder)
        kindOfFolder->clear();
    int online = -1;
    for (const OutlookBarFolder& folder : content) {
        const int index = bar.AppendFolder(GetLocalizedString(folder.message), static_cast<DWORD>(folder.icon));
        if (folder.kind == -1)
            online = index;
        if (kindOfFolder)
            kindOfFolder->push_back(folder.kind);
        int position = 0;
        for (const OutlookBarItem& item : folder.items)
            bar.InsertFolderItem(index, position++, GetLocalizedString(item.message), item.image, item.value);
    }
    // An empty bar has nothing to select. Otherwise the online folder wins wherever it stands, and
    // index 0 serves when there is none.
    if (bar.FolderCount() > 0)
        bar.SelectFolder(online >= 0 ? online : 0);
}
