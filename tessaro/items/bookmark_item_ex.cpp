/*
 * Extends the plain favourite with an icon, further addresses, a description, panel and bar
 * placement, a visit time and two flags. Assignment and comparison do the CBookMarkItem part first
 * and then the same eleven fields that Reset sets, so a new field has to be added in all three
 * places. Getters write through pointers and accept null. Most trace texts carry the name
 * CFireFoxBookmark, which is the one to search for in a trace.
 */
#include "tessaro/items/bookmark_item_ex.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

namespace {

// A null out means that the caller does not want the value, so a getter with two outputs can be
// asked for just one of them.
template <class T> void CopyIfGiven(const T& field, T* out) {
    if (out != nullptr)
        *out = field;
}

} // namespace

// The kind is the same as for a plain favourite, so cObjectType cannot tell the two apart; the
// code here uses dynamic_cast for that.
CBookmarkItemEx::CBookmarkItemEx() {
    CBookmarkItemEx::Reset();
    cObjectType = kKindBookmark;
    SetcEditable(0x1000);
}

// The base constructor copies the CBookMarkItem part. The assignment then writes each field that
// Reset would set, so Reset is not needed here.
CBookmarkItemEx::CBookmarkItemEx(const CBookmarkItemEx& other) : CBookMarkItem(other) {
    CBookmarkItemEx::operator=(other);
}

// A plain favourite answers false here. Asked the other way round, the plain one accepts an
// extended favourite and compares only the shared part, so the answer can depend on which side is
// asked.
bool CBookmarkItemEx::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* favourite = dynamic_cast<const CBookmarkItemEx*>(other);
    if (favourite == nullptr)
        return false;
    return CBookmarkItemEx::isAllTheSame(favourite);
}

// A plain favourite passed as a general item fails the cast too, and then not even its name and
// link are copied.
CBookmarkItemEx& CBookmarkItemEx::operator=(const ISynchronizableItem& other) {
    if (const auto* favourite = dynamic_cast<const CBookmarkItemEx*>(&other))
        CBookmarkItemEx::operator=(*favourite);
    return *this;
}

// Name and link belong to CBookMarkItem and are left as they are.
void CBookmarkItemEx::Reset() {
    cIconEntry.clear();
    cFeedURL.clear();
    cShortURL.clear();
    cDescription.clear();
    cWebPanel = false;
    // Positions start at -1, which differs from position 0.
    cPanelPos = -1;
    cVisited = Time64Value();
    cOnPersonalBar = false;
    cPersonalBarPos = -1;
    cActive = false;
    cIsSeparator = false;
}

CBookmarkItemEx& CBookmarkItemEx::operator=(const CBookmarkItemEx& other) {
    TraceCall trace(kItemDetailLevel, u"CFireFoxBookmark::operator=");
    if (this == &other)
        return *this;
    // The base part brings over name, link and the CPyxItem fields; the lines below add only what
    // this class declares.
    CBookMarkItem::operator=(static_cast<const CBookMarkItem&>(other));
    cIconEntry = other.cIconEntry;
    cFeedURL = other.cFeedURL;
    cShortURL = other.cShortURL;
    cDescription = other.cDescription;
    cWebPanel = other.cWebPanel;
    cPanelPos = other.cPanelPos;
    cVisited = other.cVisited;
    cOnPersonalBar = other.cOnPersonalBar;
    cPersonalBarPos = other.cPersonalBarPos;
    cActive = other.cActive;
    cIsSeparator = other.cIsSeparator;
    return *this;
}

bool CBookmarkItemEx::isAllTheSame(const CBookmarkItemEx* other) const {
    TraceCall trace(kItemInfoLevel, u"CFireFoxBookmark::isAllTheSame");
    if (other == nullptr)
        return false;
    const CBookmarkItemEx& p = *other;
    // Joined with &= so that later fields are still compared, and their differences traced, after
    // a mismatch.
    bool same = CBookMarkItem::isAllTheSame(static_cast<const CBookMarkItem*>(other));
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cIconEntry", cIconEntry, p.cIconEntry);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cFeedURL", cFeedURL, p.cFeedURL);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cShortURL", cShortURL, p.cShortURL);
    same &=
        SameField(u"CFireFoxBookmark::isAllTheSame p->cDescription", cDescription, p.cDescription);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cWebPanel", cWebPanel, p.cWebPanel);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cPanelPos", cPanelPos, p.cPanelPos);
    // Compares the values returned by Get() instead of the Time64Value objects themselves.
    same &=
        SameField(u"CFireFoxBookmark::isAllTheSame p->cVisited", cVisited.Get(), p.cVisited.Get());
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cOnPersonalBar", cOnPersonalBar,
                      p.cOnPersonalBar);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cPersonalBarPos", cPersonalBarPos,
                      p.cPersonalBarPos);
    same &= SameField(u"CFireFoxBookmark::isAllTheSame p->cActive", cActive, p.cActive);
    same &=
        SameField(u"CFireFoxBookmark::isAllTheSame p->cIsSeparator", cIsSeparator, p.cIsSeparator);
    return same;
}

// Runs the base fill first and returns its result alone; the results of the setters below are not
// added.
int CBookmarkItemEx::SetDefaultValue(unsigned int n, bool unicode) {
    const int result = CBookMarkItem::SetDefaultValue(n, unicode);
    SetcIconEntry(platform::Format(u"data:image/png;base64,BookMark_cIconEntry_%d", n));
    SetcFeedURL(platform::Format(u"cFeedURL %d", n));
    SetcShortURL(platform::Format(u"ShortURL %d", n));
    SetcDescription(platform::Format(u"Description %d", n));
    // The parity of n drives all four flags, while the positions and the visit time take n itself.
    // So n = 3 gives true flags and position 3, and n = 4 gives false flags but still position 4.
    const bool odd = n % 2 == 1;
    SetcWebPanel(odd, static_cast<int>(n));
    SetcVisited(Time64Value(static_cast<std::int64_t>(n)));
    SetcOnPersonalBar(odd, static_cast<int>(n));
    SetcActive(odd);
    SetcIsSeparator(odd);
    return result;
}

int CBookmarkItemEx::SetcIconEntry(const std::u16string& value) {
    return StoreField(u"CFireFoxBookmark::SetcIconEntry", cIconEntry, value);
}
int CBookmarkItemEx::GetcIconEntry(std::u16string* out) const {
    CopyIfGiven(cIconEntry, out);
    return 0;
}
int CBookmarkItemEx::SetcFeedURL(const std::u16string& value) {
    return StoreField(u"CFireFoxBookmark::SetcFeedURL", cFeedURL, value);
}
int CBookmarkItemEx::GetcFeedURL(std::u16string* out) const {
    CopyIfGiven(cFeedURL, out);
    return 0;
}
int CBookmarkItemEx::SetcShortURL(const std::u16string& value) {
    return StoreField(u"CFireFoxBookmark::SetcShortURL", cShortURL, value);
}
int CBookmarkItemEx::GetcShortURL(std::u16string* out) const {
    CopyIfGiven(cShortURL, out);
    return 0;
}
// Flag and position are always set together. The position is stored as given even when value is
// false, and since comparison includes it, two favourites with the panel off can still differ.
int CBookmarkItemEx::SetcWebPanel(bool value, int position) {
    TraceCall trace(kItemDetailLevel, u"CFireFoxBookmark::SetcWebPanel");
    cWebPanel = value;
    cPanelPos = position;
    return 0;
}
// Either pointer may be null, and the other value is still delivered.
int CBookmarkItemEx::GetcWebPanel(bool* value, int* position) const {
    CopyIfGiven(cWebPanel, value);
    CopyIfGiven(cPanelPos, position);
    return 0;
}
int CBookmarkItemEx::SetcDescription(const std::u16string& value) {
    return StoreField(u"CFireFoxBookmark::SetcDescription", cDescription, value);
}
int CBookmarkItemEx::GetcDescription(std::u16string* out) const {
    CopyIfGiven(cDescription, out);
    return 0;
}
int CBookmarkItemEx::SetcVisited(const Time64Value& value) {
    return StoreField(u"CFireFoxBookmark::SetcVisited", cVisited, value);
}
int CBookmarkItemEx::GetcVisited(Time64Value* out) const {
    CopyIfGiven(cVisited, out);
    return 0;
}
// Follows the same rule as SetcWebPanel: a false value does not put the position back to -1, so
// callers that want that must pass it.
int CBookmarkItemEx::SetcOnPersonalBar(bool value, int position) {
    TraceCall trace(kItemDetailLevel, u"CFireFoxBookmark::SetcOnPersonalBar");
    cOnPersonalBar = value;
    cPersonalBarPos = position;
    return 0;
}
int CBookmarkItemEx::GetcOnPersonalBar(bool* value, int* position) const {
    CopyIfGiven(cOnPersonalBar, value);
    CopyIfGiven(cPersonalBarPos, position);
    return 0;
}
// This setter and SetcIsSeparator trace under the class's own name, unlike the other setters here.
int CBookmarkItemEx::SetcActive(bool value) {
    return StoreField(u"CBookmarkItemEx::SetcActive", cActive, value);
}
int CBookmarkItemEx::GetcActive(bool* out) const {
    CopyIfGiven(cActive, out);
    return 0;
}
int CBookmarkItemEx::SetcIsSeparator(bool value) {
    return StoreField(u"CBookmarkItemEx::SetcIsSeparator", cIsSeparator, value);
}
int CBookmarkItemEx::GetcIsSeparator(bool* out) const {
    CopyIfGiven(cIsSeparator, out);
    return 0;
}

} // namespace tvnItem
