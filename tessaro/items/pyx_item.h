#pragma once

// The root of every synchronisable item: the kind, the identity (id and
// parent id, either of which may be a packed multi-source id), the
// modification time, the state word, the size and the completeness flag;
// the full and the identity comparisons, the copy, and the packed-id rules.

#include "platform/win32/types.h"
#include "tessaro/items/time64_value.h"

#include <cstdint>
#include <string>

namespace tvnItem {

// Item kinds (cObjectType): one bit per class.
enum ItemKind : int {
    kKindBase = 0,
    kKindMail = 2,
    kKindContact = 4,
    kKindFolder = 8,
    kKindAttachment = 16,
    kKindNotes = 32,
    kKindCalendar = 64,
    kKindTask = 128,
    kKindDest = 256,
    kKindFile = 512,
    kKindBookmark = 1024,
    kKindDistributionList = 2048,
    kKindSms = 4096,
    kKindPost = 0x4000,
};

// The four groups of the state word.
inline constexpr DWORD STATUS_MASK = 0x000FF;
inline constexpr DWORD SUBMIT_MASK = 0x00100;
inline constexpr DWORD EDITABLE_MASK = 0x0F000;
inline constexpr DWORD MOVED_MASK = 0xF0000;

// Result codes of the packed-id functions (those of the data sources).
inline constexpr int kEntryMissing = 0x10004;
inline constexpr int kNoFurtherEntry = 0x10010;

class CPyxItem;
class CFolder;
class CContactItem;

class IItemVisitor {
public:
    virtual ~IItemVisitor() = default;
    virtual int VisitFolder(CFolder* folder) = 0;
    virtual int VisitContact(CContactItem* contact) = 0;
    virtual int VisitItem(CPyxItem* item) = 0;
};

class ISynchronizableItem {
public:
    ISynchronizableItem() = default;
    ISynchronizableItem(const ISynchronizableItem&) = default;
    virtual ~ISynchronizableItem() = default;

    // Compares the kinds; a null other item differs.
    virtual bool isAllTheSame(const ISynchronizableItem* other) const;
    virtual ISynchronizableItem& operator=(const ISynchronizableItem& other);
    virtual bool operator==(const ISynchronizableItem& other) const;
    // Declared beside operator==, so that C++20 does not also weigh a comparison of two
    // derived items with its operands swapped (an ambiguity for some compilers).
    bool operator!=(const ISynchronizableItem& other) const { return !(*this == other); }
    virtual bool operator<(const ISynchronizableItem& other) const;

    virtual int SetcId(const std::u16string& id) = 0;
    virtual int SetcIdParent(const std::u16string& id) = 0;
    virtual int SetcDateModif(const Time64Value& date) = 0;
    virtual int SetcState(DWORD value) = 0;
    virtual int SetcEditable(DWORD value) = 0;
    virtual int SetcSubmit(DWORD value) = 0;
    virtual int SetcMoved(DWORD value) = 0;
    virtual int SetcSize(const std::uint64_t& size) = 0;
    virtual const std::u16string& GetcId() const = 0;
    virtual int GetcId(std::u16string& out) const = 0;
    virtual const std::u16string& GetcIdParent() const = 0;
    virtual int GetcIdParent(std::u16string& out) const = 0;
    virtual const Time64Value& GetcDateModif() const = 0;
    virtual int GetcDateModif(Time64Value& out) const = 0;
    virtual DWORD GetcState() const = 0;
    virtual int GetcState(DWORD& out) const = 0;
    virtual DWORD GetcEditable() const = 0;
    virtual int GetcEditable(DWORD& out) const = 0;
    virtual DWORD GetcSubmit() const = 0;
    virtual int GetcSubmit(DWORD& out) const = 0;
    virtual DWORD GetcMoved() const = 0;
    virtual int GetcMoved(DWORD& out) const = 0;
    virtual const std::uint64_t& GetcSize() const = 0;
    virtual int GetcSize(std::uint64_t& out) const = 0;
    virtual const int& GetcObjectType() const;
    virtual int SetDefaultValue(unsigned int n, bool unicode) = 0;
    virtual int SetNotFull(int full) = 0;
    virtual int GetNotFull() const = 0;
    virtual void Reset() = 0;
    virtual int AcceptVisitor(IItemVisitor& visitor) = 0;
    virtual int TransfertId(ISynchronizableItem* other) const = 0;
    virtual int GetIdentityText(std::u16string& out) const = 0;

    int cObjectType = kKindBase;
};

class CPyxItem : public ISynchronizableItem {
public:
    CPyxItem();
    CPyxItem(const CPyxItem& other);
    ~CPyxItem() override = default;

    // Answers true without comparing when other is not a CPyxItem or is null.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    // Copies nothing when other is not a CPyxItem.
    CPyxItem& operator=(const ISynchronizableItem& other) override;
    bool operator==(const ISynchronizableItem& other) const override;
    bool operator<(const ISynchronizableItem& other) const override;

    int SetcId(const std::u16string& id) override;
    int SetcIdParent(const std::u16string& id) override;
    int SetcDateModif(const Time64Value& date) override;
    int SetcState(DWORD value) override;
    int SetcEditable(DWORD value) override;
    int SetcSubmit(DWORD value) override;
    int SetcMoved(DWORD value) override;
    int SetcSize(const std::uint64_t& size) override;
    const std::u16string& GetcId() const override;
    int GetcId(std::u16string& out) const override;
    const std::u16string& GetcIdParent() const override;
    int GetcIdParent(std::u16string& out) const override;
    const Time64Value& GetcDateModif() const override;
    int GetcDateModif(Time64Value& out) const override;
    DWORD GetcState() const override;
    int GetcState(DWORD& out) const override;
    DWORD GetcEditable() const override;
    int GetcEditable(DWORD& out) const override;
    DWORD GetcSubmit() const override;
    int GetcSubmit(DWORD& out) const override;
    DWORD GetcMoved() const override;
    int GetcMoved(DWORD& out) const override;
    const std::uint64_t& GetcSize() const override;
    int GetcSize(std::uint64_t& out) const override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    int SetNotFull(int full) override;
    int GetNotFull() const override;
    void Reset() override;
    int AcceptVisitor(IItemVisitor& visitor) override;
    // Gives this item's id and parent id to other; 1 when other is not an item.
    int TransfertId(ISynchronizableItem* other) const override;
    int GetIdentityText(std::u16string& out) const override;

    // Runs every check and traces each difference; true when none is found.
    virtual bool isAllTheSame(const CPyxItem* other) const;
    virtual CPyxItem& operator=(const CPyxItem& other);
    virtual void WriteIdentityTrace(int level) const;

    static bool IsPackSpecialID(const std::u16string& id);
    // Reads the value of the named entry (empty name: DEFAULT); a plain id is
    // its own DEFAULT value. 0x10004 when the entry is missing.
    static int GetSpecialID(const std::u16string& id, const std::u16string& name,
                            std::u16string& value);
    // Entry walk: given the previous entry's name (empty to start), gives the
    // next entry's name and value; 0x10010 after the last one.
    static int GetSpecialID(const std::u16string& id, std::u16string& name, std::u16string& value);
    static int PackSpecialID(const std::u16string& value, const std::u16string& name,
                             std::u16string& id);
    static bool CompareID(const std::u16string& id1, const std::u16string& id2);

protected:
    // Rebuilds the state word from its four groups, so no stray bit survives.
    void StoreState(DWORD status, DWORD submit, DWORD editable, DWORD moved);

public:
    int isfull = 1;
    std::u16string cId;
    std::u16string cIdParent;
    Time64Value cDateModif;
    DWORD cState = 1;
    std::uint64_t cSize = 0;
};

// The current time as an item time, through the platform's time source.
Time64Value CurrentTime64();

} // namespace tvnItem
