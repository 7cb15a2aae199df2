#pragma once

// The folder of every data source and of the own store: it holds other
// items through their parent id.

#include "tessaro/items/pyx_item.h"

namespace tvnItem {

inline constexpr DWORD SYNC_MASK = 0xF000000;
inline constexpr DWORD FOLDER_FLAG_MASK = 0xF0;

class CFolder : public CPyxItem {
public:
    CFolder();
    CFolder(const CFolder& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false unless other is a folder.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CFolder& operator=(const ISynchronizableItem& other) override;
    // The size members read and write the folder's own size; the base's size
    // stays reachable through CPyxItem:: and takes part in the base comparison.
    const std::uint64_t& GetcSize() const override;
    int GetcSize(std::uint64_t& out) const override;
    int SetcSize(const std::uint64_t& size) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;
    int AcceptVisitor(IItemVisitor& visitor) override;
    int GetIdentityText(std::u16string& out) const override;

    virtual bool isAllTheSame(const CFolder* other) const;
    virtual CFolder& operator=(const CFolder& other);
    virtual int SetcNom(const std::u16string& value);
    virtual const std::u16string& GetcNom() const;
    virtual int GetcNom(std::u16string& out) const;
    virtual const int& GetcNbSubItems() const;
    virtual int GetcNbSubItems(int& out) const;
    virtual int SetcNbSubItems(int value);
    virtual int SetcItemType(int value);
    virtual int GetcItemType() const;
    virtual int GetcItemType(int& out) const;
    // The group setters touch no bit outside the two groups.
    virtual int SetcSync(DWORD value);
    virtual DWORD GetcSync() const;
    virtual int GetcSync(DWORD& out) const;
    virtual int SetcFlag(const DWORD& value);
    virtual DWORD GetcFlag() const;
    virtual int SetcSubFolders(int value);
    virtual const int& GetcSubFolders() const;
    virtual int GetcSubFolders(int& out) const;

    // The whole word, every bit, for the store to save and restore.
    const DWORD& GetcSyncProps() const;
    void SetcSyncProps(const DWORD& value);

    std::u16string cNom;
    DWORD cSyncProps = 0;
    int cItemType = kKindMail;
    int cSubFolders = 0;
    std::uint64_t cSize = 0;
    int cNbSubItems = 0;
};

} // namespace tvnItem
