#include "platform/winmail/test_support/winmail_store_builder.h"

#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"

namespace platform::winmail {

std::string StoreRootRegistryText(const std::filesystem::path& windowsMailFolder,
                                  const StoreLayout& layout) {
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\" + Utf16ToUtf8(layout.registryKey) + "]\r\n"
           "\"Store Root\"=\"" +
           windowsMailFolder.string() + "\"\r\n";
}

WinMailStoreBuilder::WinMailStoreBuilder(const std::filesystem::path& windowsMailFolder,
                                         const StoreLayout& layout) {
    SeedRegistry(StoreRootRegistryText(windowsMailFolder, layout));
    CreateStoreNamespace(layout, &store_);
    if (FAILED(store_->Initialize(nullptr, 0)))
        Finish();
}

WinMailStoreBuilder::~WinMailStoreBuilder() {
    Finish();
}

void WinMailStoreBuilder::Finish() {
    if (store_ != nullptr)
        store_->Release();
    store_ = nullptr;
}

STOREFOLDERID WinMailStoreBuilder::Special(LONG special) {
    IStoreFolder* folder = nullptr;
    if (store_ == nullptr || FAILED(store_->OpenSpecialFolder(special, 0, &folder)))
        return 0;
    FOLDERPROPS props;
    folder->GetFolderProps(0, &props);
    folder->Release();
    return props.dwFolderId;
}

STOREFOLDERID WinMailStoreBuilder::AddFolder(STOREFOLDERID parent, const std::string& name) {
    STOREFOLDERID id = 0;
    if (store_ == nullptr || FAILED(store_->CreateFolder(parent, name.c_str(), 0, &id)))
        return 0;
    return id;
}

MESSAGEID WinMailStoreBuilder::AddMessage(STOREFOLDERID folder, const std::string& bytes,
                                          DWORD state) {
    IStoreFolder* opened = nullptr;
    if (store_ == nullptr || FAILED(store_->OpenFolder(folder, 0, &opened)))
        return 0;
    mime::IMimeMessage* message = nullptr;
    MESSAGEID id = 0;
    if (SUCCEEDED(mime::LoadMimeMessage(bytes, &message))) {
        if (FAILED(opened->SaveMessage(mime::IID_IMimeMessage, message, 0, &id)))
            id = 0;
        message->Release();
    }
    if (id != 0 && state != 0) {
        MESSAGEIDLIST list;
        list.cMsgs = 1;
        list.prgdwMsgId = &id;
        opened->SetFlags(&list, state, state, nullptr);
    }
    opened->Release();
    return id;
}

} // namespace platform::winmail
