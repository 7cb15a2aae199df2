/*
 * Holds a mail's data, compares two mails field by field, and turns its recipients into text.
 * Plain setters and copying getters go through the traced StoreField and CopyField helpers, while
 * the reference getters hand out the member directly. Recipients and attachments are kept by value
 * and carry the mail's id as their parent id, which SetcId and the list setters keep in step.
 * Comparison runs its checks without stopping at the first difference, so that one trace shows
 * them together. Copy construction relies on the assignment operator for the mail fields.
 */
#include "tessaro/items/mail_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/html_text.h"

namespace tvnItem {

namespace {

constexpr std::u16string_view kSampleDomain = u"example.com";

// Bodies are personal data: a difference is traced by lengths and the first
// differing position, never by content.
bool SameBody(std::u16string_view what, const std::u16string& mine, const std::u16string& theirs,
              bool same) {
    // The caller decides equality, because the two bodies follow different rules: the plain one
    // must match exactly, the HTML one through CompareHtmlText.
    if (same)
        return true;
    TraceWrite(kItemInfoLevel, u"%s %d %d", what, mine.size(), theirs.size());
    if (mine.size() != theirs.size())
        return false;
    // Reached only with equal lengths, so one bound serves both texts. The position counts from
    // zero: "hello" against "hellO" gives 4.
    std::size_t position = 0;
    while (position < mine.size() && mine[position] == theirs[position])
        ++position;
    TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame first difference at %d", position);
    return false;
}

// CompareBracketedValues answers 0 for a match, so an address and the same address inside one pair
// of angle brackets count as equal. Unlike a body, a differing value is written to the trace in
// full.
bool SameBracketed(std::u16string_view what, const std::u16string& mine,
                   const std::u16string& theirs) {
    if (CompareBracketedValues(mine, theirs) == 0)
        return true;
    TraceWrite(kItemInfoLevel, u"%s", what);
    TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame -%s!=%s-", mine, theirs);
    return false;
}

} // namespace

// Works in a single pass over the input, so the "&" of an entity just written is never escaped
// again: "a<b" becomes "a&lt;b". Apostrophes pass through unchanged, so the result fits text and
// double-quoted attributes, not single-quoted ones.
std::u16string EscapeHtmlText(std::u16string_view text) {
    std::u16string escaped;
    // Only a lower bound, since each escaped character takes more room than the original.
    escaped.reserve(text.size());
    for (const char16_t character : text) {
        switch (character) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        case u'"':
            escaped += u"&quot;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// Reset covers the fields of this class but neither the object kind nor the editable value, so
// both are set here.
CMailItem::CMailItem() {
    TraceCall trace(kItemDetailLevel, u"CMailItem::CMailItem");
    CMailItem::Reset();
    cObjectType = kKindMail;
    SetcEditable(0x2000);
}

// The base is copied by its own constructor and then once more by the assignment, which also fills
// the mail fields. A field left out of operator= would therefore keep its default in every copy.
CMailItem::CMailItem(const CMailItem& other) : CPyxItem(other) {
    TraceWrite(kItemDetailLevel, u"CMailItem::CMailItem Copier IN");
    CMailItem::operator=(other);
    TraceWrite(kItemDetailLevel, u"CMailItem::~CMailItem Copier OUT");
}

// Runs in three steps: base part, mail defaults, then the mail part if there is one. An item of
// another kind thus ends with its base data beside default mail fields.
CMailItem::CMailItem(const ISynchronizableItem& other) {
    TraceWrite(kItemDetailLevel, u"CMailItem::CMailItem Copier IN");
    if (const auto* item = dynamic_cast<const CPyxItem*>(&other))
        CPyxItem::operator=(*item);
    CMailItem::Reset();
    // The static type of other selects the overload that checks the kind first and does nothing
    // for an item that is not a mail.
    CMailItem::operator=(other);
    TraceWrite(kItemDetailLevel, u"CMailItem::~CMailItem Copier OUT");
}

CMailItem::~CMailItem() {
    cTo.clear();
    cAttachedFiles.clear();
}

// The cast yields null both for a null pointer and for another kind of item, so either one
// compares as different. The qualified call stays with the mail comparison even when this object
// is of a derived class.
bool CMailItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* mail = dynamic_cast<const CMailItem*>(other);
    if (mail == nullptr)
        return false;
    return CMailItem::isAllTheSame(mail);
}

// An item that is not a mail leaves the target untouched, and the caller gets no sign of it.
CMailItem& CMailItem::operator=(const ISynchronizableItem& other) {
    if (const auto* mail = dynamic_cast<const CMailItem*>(&other))
        CMailItem::operator=(*mail);
    return *this;
}

// The qualified base call stores the id without coming back here. Calling only the base version
// would leave recipients and attachments with the old parent id, and since they are compared as
// items too, that could make equal mails differ.
int CMailItem::SetcId(const std::u16string& id) {
    CPyxItem::SetcId(id);
    for (CDestItem& recipient : cTo)
        recipient.SetcIdParent(id);
    for (CAttachedItem& attachment : cAttachedFiles)
        attachment.SetcIdParent(id);
    return 0;
}

// Restores the values that the member initialisers in the class give, without touching the base
// part, so the id survives. A new field needs a line here as well as in operator= and
// isAllTheSame.
void CMailItem::Reset() {
    cInternetId.clear();
    cBody.clear();
    cHTMLBody.clear();
    cTo.clear();
    cAttachedFiles.clear();
    cDateReciep = Time64Value();
    cDateSend = Time64Value();
    cImportance = 1;
    cRelayState = 1;
    cSubject.clear();
    cFrom.clear();
    cFromAdress.clear();
    cRead = 1;
    cHasAttached = 0;
}

// Replaces what out held; the subject goes in as it stands, quotes included.
int CMailItem::GetIdentityText(std::u16string& out) const {
    out = u"Email's subject = \"" + cSubject + u"\"";
    return 0;
}

// Order does not matter but number does, so the lists are matched one to one. With mine = {a, a}
// and theirs = {a, b}, the first a takes index 0, the second finds only b free, and the answer is
// false.
bool CMailItem::SameRecipients(const CMailItem& other) const {
    std::vector<CDestItem> mine;
    std::vector<CDestItem> theirs;
    GetcTo(mine);
    other.GetcTo(theirs);
    // With equal sizes, a partner for each of mine also leaves none of theirs over, so one
    // direction is enough.
    if (mine.size() != theirs.size()) {
        TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame lThisDest!=lpDest");
        return false;
    }
    // Each recipient of the other mail serves as the match of one recipient only.
    std::vector<bool> taken(theirs.size(), false);
    for (const CDestItem& recipient : mine) {
        // The result is an index into theirs, or theirs.size() when no free candidate matches. The
        // lambda traces each attempt, so the trace shows which candidates were tried before a
        // failure.
        const std::size_t match = TakeFirstMatch(theirs, taken, [&](const CDestItem& candidate) {
            TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame Trying a new dest");
            const bool found = recipient.isAllTheSame(&candidate);
            TraceWrite(kItemInfoLevel,
                       found ? u"CMailItem::isAllTheSame OK!" : u"CMailItem::isAllTheSame KO!");
            return found;
        });
        if (match == theirs.size()) {
            TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame The dest was not found!");
            return false;
        }
    }
    return true;
}

// Does not compare the sizes itself: mine = {a} against theirs = {a, b} gives true here. The size
// check in isAllTheSame has to go with it to make the pair differ.
bool CMailItem::SameAttachments(const CMailItem& other) const {
    std::vector<CAttachedItem> mine;
    std::vector<CAttachedItem> theirs;
    GetcAttachedFiles(mine);
    other.GetcAttachedFiles(theirs);
    std::vector<bool> taken(theirs.size(), false);
    bool same = true;
    for (const CAttachedItem& attachment : mine) {
        // Goes on after a failure, so that the differences of later attachments are traced too.
        same &= TakeFirstMatch(theirs, taken, [&](const CAttachedItem& candidate) {
                    return attachment.isAllTheSame(&candidate);
                }) != theirs.size();
    }
    return same;
}

// Joins the checks with &= rather than &&, because && would skip the remaining checks after the
// first difference and leave them out of the trace.
bool CMailItem::isAllTheSame(const CMailItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CMailItem::isAllTheSame");
    if (other == nullptr)
        return false;
    const CMailItem& p = *other;
    // The cast to the base pointer picks the base comparison; the mail pointer would fit the
    // overload being run here.
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    // Exact equality: a further "\r\n" at the end is a difference.
    same &= SameBody(u"CMailItem::isAllTheSame this->cBody!=p->cBody", cBody, p.cBody,
                     cBody == p.cBody);
    // CompareHtmlText decides here, so two HTML bodies with different markup can still count as
    // the same.
    same &= SameBody(u"CMailItem::isAllTheSame this->cHTMLBody!=p->cHTMLBody", cHTMLBody,
                     p.cHTMLBody, CompareHtmlText(cHTMLBody, p.cHTMLBody) == 0);
    // The counts are traced on their own, so a differing number of recipients shows with both
    // figures before the matching below begins.
    same &= SameField(u"CMailItem::isAllTheSame this->cTo.size() != p->cTo.size()", cTo.size(),
                      p.cTo.size());
    same &= SameField(
        u"CMailItem::isAllTheSame this->cAttachedFiles.size() != p->cAttachedFiles.size()",
        cAttachedFiles.size(), p.cAttachedFiles.size());
    same &= SameField(u"CMailItem::isAllTheSame this->cDateReciep!=p->cDateReciep",
                      cDateReciep.Get(), p.cDateReciep.Get());
    same &= SameField(u"CMailItem::isAllTheSame this->cDateSend!=p->cDateSend", cDateSend.Get(),
                      p.cDateSend.Get());
    same &= SameField(u"CMailItem::isAllTheSame this->cImportance!=p->cImportance", cImportance,
                      p.cImportance);
    same &= SameField(u"CMailItem::isAllTheSame this->cRelayState!=p->cRelayState", cRelayState,
                      p.cRelayState);
    same &= SameField(u"CMailItem::isAllTheSame this->cRead!=p->cRead", cRead, p.cRead);
    same &= SameField(u"CMailItem::isAllTheSame this->cSubject!=p->cSubject", cSubject, p.cSubject);
    same &= SameBracketed(u"CMailItem::isAllTheSame this->cFrom!=p->cFrom", cFrom, p.cFrom);
    same &= SameBracketed(u"CMailItem::isAllTheSame this->cFromAdress!=p->cFromAdress", cFromAdress,
                          p.cFromAdress);
    same &= SameField(u"CMailItem::isAllTheSame this->cInternetId!=p->cInternetId", cInternetId,
                      p.cInternetId);
    same &= SameField(u"CMailItem::isAllTheSame this->cHasAttached!=p->cHasAttached", cHasAttached,
                      p.cHasAttached);
    same &= SameRecipients(p);
    same &= SameAttachments(p);
    // Only a difference names the mail, which ties the lines above it to one id.
    if (!same)
        TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame this->id==>%s<", cId);
    TraceWrite(kItemInfoLevel, u"CMailItem::isAllTheSame OUT %d", same ? 1 : 0);
    return same;
}

// The one place where mail fields are copied; both copy constructors come through here. The lists
// are copied by value, so the two mails share no recipient or attachment afterwards.
CMailItem& CMailItem::operator=(const CMailItem& other) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::operator=");
    // Assigning a mail to itself would only copy each field onto itself, so it returns early.
    if (this == &other)
        return *this;
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cInternetId = other.cInternetId;
    cBody = other.cBody;
    cHTMLBody = other.cHTMLBody;
    cTo = other.cTo;
    cAttachedFiles = other.cAttachedFiles;
    cDateReciep = other.cDateReciep;
    cDateSend = other.cDateSend;
    cImportance = other.cImportance;
    cRelayState = other.cRelayState;
    cSubject = other.cSubject;
    cFrom = other.cFrom;
    cFromAdress = other.cFromAdress;
    cRead = other.cRead;
    cHasAttached = other.cHasAttached;
    return *this;
}

// Fills a mail with values derived from n: 3 without unicode gives the id "id_Mail3" and the
// subject "idSubject_3 notunicode". The results of the field setters are added up, so 0 means that
// none reported an error. Recipients, attachments and the sending date are not given values here.
int CMailItem::SetDefaultValue(unsigned int n, bool unicode) {
    int result = CPyxItem::SetDefaultValue(n, unicode);
    // The id comes first because the internet id on the next line is built from cId.
    CMailItem::SetcId(platform::Format(u"id_Mail%d", n));
    SetcInternetId(u"<" + cId + u">");
    const char16_t* word = unicode ? u"\u4ECA\u6708" : u"notunicode";
    result += SetcBody(platform::Format(u"idBody_%d\r\n", n));
    result += SetcHTMLBody(platform::Format(
        u"<HTML><HEAD><TITLE>title%d</TITLE></HEAD><BODY>idBody_%d</BODY></HTML>", n, n));
    result += SetcSubject(platform::Format(u"idSubject_%d %s", n, word));
    result += SetcFrom(platform::Format(u"idFrom_%d %s", n, word));
    result += SetcFromAdress(platform::Format(u"idFromAdress_%d@%s", n, kSampleDomain));
    // Taken from the clock, so two samples made with the same n can still differ in this field.
    result += SetcDateReciep(CurrentTime64());
    return result;
}

// The plain setters here store the value unchecked and return 0, as StoreField does.
int CMailItem::SetcInternetId(const std::u16string& value) {
    return StoreField(u"CMailItem::SetcInternetId", cInternetId, value);
}
// By value: a body read from the store is handed over, not copied.
int CMailItem::SetcBody(std::u16string value) {
    return StoreField(u"CMailItem::SetcBody", cBody, std::move(value));
}

// Sets both bodies from one text. The title takes the subject as it is now, so the subject must be
// set before; changing it later does not update the HTML.
int CMailItem::SetcBodyWithHTML(const std::u16string& text) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::SetcBody");
    cBody = text + u"\r\n";
    // Built as wide text: subject and body may hold any character, and
    // neither may open markup of its own.
    std::u16string html =
        u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"><HTML>"
        u"<HEAD><TITLE>";
    html += EscapeHtmlText(cSubject);
    html += u"</TITLE></HEAD><BODY>";
    // Escaping must come before the line ends are replaced, or the inserted <BR> would itself be
    // escaped. "a<b\r\nc" becomes "a&lt;b<BR>c"; a lone "\n" stays as it is.
    html += ReplaceAll(EscapeHtmlText(text), u"\r\n", u"<BR>");
    html += u"</BODY></HTML>";
    cHTMLBody = std::move(html);
    return 0;
}

int CMailItem::SetcHTMLBody(std::u16string value) {
    return StoreField(u"CMailItem::SetcBody", cHTMLBody, std::move(value));
}

// Replaces the whole list. The argument must not be this mail's own cTo, because the clear would
// empty it before it is copied.
int CMailItem::SetcTo(std::vector<CDestItem>& recipients) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::SetcTo");
    cTo.clear();
    for (CDestItem& recipient : recipients)
        recipient.SetcIdParent(cId);
    // A copy is kept, so later changes to the caller's list do not reach the mail.
    cTo = recipients;
    return 0;
}

// Works as SetcTo does, with the same rule against passing the member itself. cHasAttached is left
// alone and has to be set separately.
int CMailItem::SetcAttachedFiles(std::vector<CAttachedItem>& attachments) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::SetcAttachedFiles");
    cAttachedFiles.clear();
    for (CAttachedItem& attachment : attachments)
        attachment.SetcIdParent(cId);
    cAttachedFiles = attachments;
    return 0;
}

int CMailItem::SetcDateReciep(const Time64Value& value) {
    return StoreField(u"CMailItem::SetcDateReciep", cDateReciep, value);
}
int CMailItem::SetcDateSend(const Time64Value& value) {
    return StoreField(u"CMailItem::SetcDateSend", cDateSend, value);
}
int CMailItem::SetcImportance(int value) {
    return StoreField(u"CMailItem::SetcImportance", cImportance, value);
}
int CMailItem::SetcRelayState(int value) {
    return StoreField(u"CMailItem::SetcRelayState", cRelayState, value);
}
int CMailItem::GetcInternetId(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcInternetId", cInternetId, out);
}
// The reference getters write no trace and copy nothing. The result follows later changes and is
// valid only while the mail exists.
const std::u16string& CMailItem::GetcInternetId() const {
    return cInternetId;
}
const std::u16string& CMailItem::GetcBody() const {
    return cBody;
}
int CMailItem::GetcBody(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcBody", cBody, out);
}
const std::u16string& CMailItem::GetcHTMLBody() const {
    return cHTMLBody;
}
int CMailItem::GetcHTMLBody(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcBody", cHTMLBody, out);
}
const std::vector<CDestItem>& CMailItem::GetcTo() const {
    return cTo;
}
// Copies the entire list over what out held; the reference form avoids that when the caller only
// reads.
int CMailItem::GetcTo(std::vector<CDestItem>& out) const {
    return CopyField(u"CMailItem::GetcTo", cTo, out);
}
int CMailItem::GetcAttachedFiles(std::vector<CAttachedItem>& out) const {
    return CopyField(u"CMailItem::GetcAttachedFiles", cAttachedFiles, out);
}
const Time64Value& CMailItem::GetcDateReciep() const {
    return cDateReciep;
}
int CMailItem::GetcDateReciep(Time64Value& out) const {
    return CopyField(u"CMailItem::GetcDateReciep", cDateReciep, out);
}
const Time64Value& CMailItem::GetcDateSend() const {
    return cDateSend;
}
int CMailItem::GetcDateSend(Time64Value& out) const {
    return CopyField(u"CMailItem::GetcDateSend", cDateSend, out);
}
const int& CMailItem::GetcImportance() const {
    return cImportance;
}
int CMailItem::GetcImportance(int& out) const {
    return CopyField(u"CMailItem::GetcImportance", cImportance, out);
}
const int& CMailItem::GetcRelayState() const {
    return cRelayState;
}
int CMailItem::GetcRelayState(int& out) const {
    return CopyField(u"CMailItem::GetcRelayState", cRelayState, out);
}

// Takes the id the mail has at this moment; a later SetcId passes the new one on. Duplicates are
// kept, and the comparison counts them.
int CMailItem::AddcTo(CDestItem& recipient) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::AddcTo");
    recipient.SetcIdParent(cId);
    cTo.push_back(recipient);
    return 0;
}

int CMailItem::AddcAttachedFiles(CAttachedItem& attachment) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::AddcAttachedFiles");
    attachment.SetcIdParent(cId);
    // The vector holds CAttachedItem by value, so only that part of a derived object is stored.
    cAttachedFiles.push_back(static_cast<const CAttachedItem&>(attachment));
    return 0;
}

int CMailItem::SetcSubject(const std::u16string& value) {
    return StoreField(u"CMailItem::SetcSubject", cSubject, value);
}
int CMailItem::SetcFrom(const std::u16string& value) {
    return StoreField(u"CMailItem::SetcFrom", cFrom, value);
}
int CMailItem::SetcFromAdress(const std::u16string& value) {
    return StoreField(u"CMailItem::SetcFromAdress", cFromAdress, value);
}
const std::u16string& CMailItem::GetcSubject() const {
    return cSubject;
}
int CMailItem::GetcSubject(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcSubject", cSubject, out);
}
const std::u16string& CMailItem::GetcFrom() const {
    return cFrom;
}
int CMailItem::GetcFrom(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcFrom", cFrom, out);
}
const std::u16string& CMailItem::GetcFromAdress() const {
    return cFromAdress;
}
int CMailItem::GetcFromAdress(std::u16string& out) const {
    return CopyField(u"CMailItem::GetcFromAdress", cFromAdress, out);
}
int CMailItem::SetcRead(int value) {
    return StoreField(u"CMailItem::SetcRead", cRead, value);
}
const int& CMailItem::GetcRead() const {
    return cRead;
}
int CMailItem::GetcRead(int& out) const {
    return CopyField(u"CMailItem::GetcRead", cRead, out);
}
// An independent number, not derived from cAttachedFiles; isAllTheSame compares it as a field of
// its own.
int CMailItem::SetcHasAttached(int value) {
    return StoreField(u"CMailItem::SetcHasAttached", cHasAttached, value);
}
const int& CMailItem::GetcHasAttached() const {
    return cHasAttached;
}
int CMailItem::GetcHasAttached(int& out) const {
    return CopyField(u"CMailItem::GetcHasAttached", cHasAttached, out);
}

// The recipient flag selects the list: 1 for To, 2 for Cc, 3 for Bcc. A recipient with another
// flag appears in none of the texts.
int CMailItem::GetString_To(std::u16string& out) const {
    return fGetDestItems(1, out);
}
int CMailItem::GetString_Cc(std::u16string& out) const {
    return fGetDestItems(2, out);
}
int CMailItem::GetString_Bcc(std::u16string& out) const {
    return fGetDestItems(3, out);
}
int CMailItem::GetDisplayNames_To(std::u16string& out) const {
    return fGetDestItemsAsDisplayNames(1, out);
}
int CMailItem::GetDisplayNames_Cc(std::u16string& out) const {
    return fGetDestItemsAsDisplayNames(2, out);
}
int CMailItem::GetDisplayNames_Bcc(std::u16string& out) const {
    return fGetDestItemsAsDisplayNames(3, out);
}

// Does not clear out first, so "x" with To recipients a and b becomes "xa;b;". A failing getter
// ends the loop with its code, and the addresses already appended stay in out.
int CMailItem::fGetDestItems(int kind, std::u16string& out) const {
    TraceCall trace(30, u"CMailItem::fGetDestItems");
    for (const CDestItem& recipient : cTo) {
        int flag = 0;
        if (const int result = recipient.GetcFlag(flag); result != 0)
            return result;
        if (flag != kind)
            continue;
        std::u16string address;
        if (const int result = recipient.GetcAdress(address); result != 0)
            return result;
        // The separator follows each address, the last one and an empty one included.
        out += address + u";";
    }
    return 0;
}

// Unlike fGetDestItems, starts from an empty text and puts separators only between entries.
int CMailItem::fGetDestItemsAsDisplayNames(int kind, std::u16string& out) const {
    TraceCall trace(30, u"CMailItem::fGetDestItemsAsDisplayNames");
    out.clear();
    bool first = true;
    for (const CDestItem& recipient : cTo) {
        int flag = 0;
        if (const int result = recipient.GetcFlag(flag); result != 0)
            return result;
        if (flag != kind)
            continue;
        std::u16string name;
        std::u16string address;
        if (const int result = recipient.GetcDisplayName(name); result != 0)
            return result;
        if (const int result = recipient.GetcAdress(address); result != 0)
            return result;
        // A flag is used rather than a test for empty out, because an entry with neither name nor
        // address adds no text but still counts as the first.
        if (!first)
            out += u"; ";
        first = false;
        out += name;
        // The space belongs only between two present parts: name N with address x gives "N <x>",
        // address alone "<y>", name alone just the name.
        if (!name.empty() && !address.empty())
            out += u" ";
        if (!address.empty())
            out += u"<" + address + u">";
    }
    return 0;
}

// Brings the attachments back in step after the id was changed through the base class or
// cAttachedFiles was edited directly, both of which pass by the setters here.
int CMailItem::UdpateAttachedParent() {
    for (CAttachedItem& attachment : cAttachedFiles)
        attachment.SetcIdParent(CPyxItem::GetcId());
    return 0;
}

// Does the same for the recipients, reading the id through the base getter.
int CMailItem::UdpateDestParent() {
    for (CDestItem& recipient : cTo)
        recipient.SetcIdParent(CPyxItem::GetcId());
    return 0;
}

// Raises the number by one without looking at cAttachedFiles; AddcAttachedFiles does not call it.
int CMailItem::AddcHasAttached() {
    ++cHasAttached;
    return 0;
}

} // namespace tvnItem
