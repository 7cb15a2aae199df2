#pragma once

// A favourite of the Firefox bookmark store, with its icon, feed and short
// addresses, description, panel and toolbar placement, last visit and flags.

#include "tessaro/items/bookmark_item.h"

namespace tvnItem {

class CBookmarkItemEx : public CBookMarkItem {
public:
    CBookmarkItemEx();
    CBookmarkItemEx(const CBookmarkItemEx& other);

    using CBookMarkItem::isAllTheSame;
    using CBookMarkItem::operator=;
    // Answers false unless other is an extended favourite.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CBookmarkItemEx& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;

    virtual CBookmarkItemEx& operator=(const CBookmarkItemEx& other);
    virtual bool isAllTheSame(const CBookmarkItemEx* other) const;
    // The getters write only into the out places given.
    virtual int SetcIconEntry(const std::u16string& value);
    virtual int GetcIconEntry(std::u16string* out) const;
    virtual int SetcFeedURL(const std::u16string& value);
    virtual int GetcFeedURL(std::u16string* out) const;
    virtual int SetcShortURL(const std::u16string& value);
    virtual int GetcShortURL(std::u16string* out) const;
    virtual int SetcWebPanel(bool value, int position);
    virtual int GetcWebPanel(bool* value, int* position) const;
    virtual int SetcDescription(const std::u16string& value);
    virtual int GetcDescription(std::u16string* out) const;
    virtual int SetcVisited(const Time64Value& value);
    virtual int GetcVisited(Time64Value* out) const;
    virtual int SetcOnPersonalBar(bool value, int position);
    virtual int GetcOnPersonalBar(bool* value, int* position) const;
    virtual int SetcActive(bool value);
    virtual int GetcActive(bool* out) const;
    virtual int SetcIsSeparator(bool value);
    virtual int GetcIsSeparator(bool* out) const;

    std::u16string cIconEntry;
    std::u16string cFeedURL;
    std::u16string cShortURL;
    std::u16string cDescription;
    bool cWebPanel = false;
    int cPanelPos = -1;
    Time64Value cVisited;
    bool cOnPersonalBar = false;
    int cPersonalBarPos = -1;
    bool cActive = false;
    bool cIsSeparator = false;
};

} // namespace tvnItem
