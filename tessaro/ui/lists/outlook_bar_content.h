#pragma once

// What the main window puts into its navigation bar: the folders (caption
// message, icon, kind) and their items (caption message, image, value) for the
// edition's switches, the profile's mail client and options, whether this PC
// is the profile's source PC and whether an online account is configured.
// The main window computes the state, this table decides the content, and
// FillOutlookBar writes it into a bar.

#include <string>
#include <vector>

class CGfxOutBarCtrl;

struct OutlookBarState {
    // Edition switches (the only edition's answers are the defaults).
    bool onlineShown = true;
    bool emailShown = true;
    bool contactsShown = true;
    bool organiserShown = true; // calendar, tasks and notes
    bool favouritesAndFilesShown = true;
    bool postItemShown = true;
    bool secureBrowsingItemShown = true;
    bool fileFirst = false;
    bool fileOnly = false;
    // The profile and this PC.
    int mailClientKind = 1;   // SYNC_OUTLOOK: 1 Outlook, 2, 3 Windows Mail, 4 Exchange ...
    bool postOption = false;  // SYNC_POST
    int exchangeValue = 0;    // SYNC_EXCHANGE
    bool sourcePc = true;
    bool onlineConfigured = false;
    bool secureBrowsingOn = false;
};

struct OutlookBarItem {
    int message;
    int image;
    unsigned value;
};

struct OutlookBarFolder {
    int message;
    int icon;
    int kind; // 2, 4, 64, 128, 32, 1024, 512, or -1 for the online folder
    std::vector<OutlookBarItem> items;
};

// The folders in bar order, each with its items.
std::vector<OutlookBarFolder> OutlookBarContent(const OutlookBarState& state);
// Empties the bar, fills it with the content (captions from the catalogue) and
// selects the online folder (or the first folder when there is none). Answers
// the folder index of each kind through `kindOfFolder` (bar order).
void FillOutlookBar(CGfxOutBarCtrl& bar, const std::vector<OutlookBarFolder>& content,
                    std::vector<int>* kindOfFolder = nullptr);
