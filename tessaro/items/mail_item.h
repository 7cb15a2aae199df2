#pragma once

// The e-mail message: texts, sender, recipients and attachments, and the
// comparison by which the synchronisation decides that two mails are one.
// Base of the post, the contact and the calendar entry.

#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"

#include <vector>

namespace tvnItem {

class CMailItem : public CPyxItem {
public:
    CMailItem();
    CMailItem(const CMailItem& other);
    // Copies the base part of any item, and the mail part when it is a mail.
    explicit CMailItem(const ISynchronizableItem& other);
    ~CMailItem() override;

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false unless other is a mail (or derived).
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CMailItem& operator=(const ISynchronizableItem& other) override;
    // Also gives the new id to every recipient and attachment as parent id.
    int SetcId(const std::u16string& id) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;
    int GetIdentityText(std::u16string& out) const override;

    virtual bool isAllTheSame(const CMailItem* other) const;
    virtual CMailItem& operator=(const CMailItem& other);
    virtual int SetcInternetId(const std::u16string& value);
    virtual int SetcBody(std::u16string value);
    // Plain body = text + "\r\n"; HTML body built from the subject and the
    // text, both escaped.
    virtual int SetcBodyWithHTML(const std::u16string& text);
    virtual int SetcHTMLBody(std::u16string value);
    // These give the mail's id to the caller's elements as parent id.
    virtual int SetcTo(std::vector<CDestItem>& recipients);
    virtual int SetcAttachedFiles(std::vector<CAttachedItem>& attachments);
    virtual int SetcDateReciep(const Time64Value& value);
    virtual int SetcDateSend(const Time64Value& value);
    virtual int SetcImportance(int value);
    virtual int SetcRelayState(int value);
    virtual int GetcInternetId(std::u16string& out) const;
    virtual const std::u16string& GetcBody() const;
    virtual int GetcBody(std::u16string& out) const;
    virtual const std::u16string& GetcHTMLBody() const;
    virtual int GetcHTMLBody(std::u16string& out) const;
    virtual const std::vector<CDestItem>& GetcTo() const;
    virtual int GetcTo(std::vector<CDestItem>& out) const;
    virtual int GetcAttachedFiles(std::vector<CAttachedItem>& out) const;
    virtual const Time64Value& GetcDateReciep() const;
    virtual int GetcDateReciep(Time64Value& out) const;
    virtual const Time64Value& GetcDateSend() const;
    virtual int GetcDateSend(Time64Value& out) const;
    virtual const int& GetcImportance() const;
    virtual int GetcImportance(int& out) const;
    virtual const int& GetcRelayState() const;
    virtual int GetcRelayState(int& out) const;
    virtual int AddcTo(CDestItem& recipient);
    // A file enters as its attachment part.
    virtual int AddcAttachedFiles(CAttachedItem& attachment);
    virtual int SetcSubject(const std::u16string& value);
    virtual int SetcFrom(const std::u16string& value);
    virtual int SetcFromAdress(const std::u16string& value);
    virtual const std::u16string& GetcSubject() const;
    virtual int GetcSubject(std::u16string& out) const;
    virtual const std::u16string& GetcFrom() const;
    virtual int GetcFrom(std::u16string& out) const;
    virtual const std::u16string& GetcFromAdress() const;
    virtual int GetcFromAdress(std::u16string& out) const;
    virtual int SetcRead(int value);
    virtual const int& GetcRead() const;
    virtual int GetcRead(int& out) const;
    virtual int SetcHasAttached(int value);
    virtual const int& GetcHasAttached() const;
    virtual int GetcHasAttached(int& out) const;
    // Append the addresses of the To, Cc or Bcc recipients, each followed by
    // ";", to what out already holds.
    virtual int GetString_To(std::u16string& out) const;
    virtual int GetString_Cc(std::u16string& out) const;
    virtual int GetString_Bcc(std::u16string& out) const;
    // "Name <address>" entries joined by "; ".
    virtual int GetDisplayNames_To(std::u16string& out) const;
    virtual int GetDisplayNames_Cc(std::u16string& out) const;
    virtual int GetDisplayNames_Bcc(std::u16string& out) const;
    virtual int UdpateAttachedParent();
    virtual int UdpateDestParent();
    virtual int AddcHasAttached();

    const std::u16string& GetcInternetId() const;
    int fGetDestItems(int kind, std::u16string& out) const;
    int fGetDestItemsAsDisplayNames(int kind, std::u16string& out) const;

    std::u16string cInternetId;
    std::u16string cBody;
    std::u16string cHTMLBody;
    std::vector<CDestItem> cTo;
    std::vector<CAttachedItem> cAttachedFiles;
    Time64Value cDateReciep;
    Time64Value cDateSend;
    int cImportance = 1;
    int cRelayState = 1;
    std::u16string cSubject;
    std::u16string cFrom;
    std::u16string cFromAdress;
    int cRead = 1;
    int cHasAttached = 0;

private:
    bool SameRecipients(const CMailItem& other) const;
    bool SameAttachments(const CMailItem& other) const;
};

// Escapes the characters that would otherwise be read as markup.
std::u16string EscapeHtmlText(std::u16string_view text);

} // namespace tvnItem
