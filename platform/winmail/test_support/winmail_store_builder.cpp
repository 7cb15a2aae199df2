#include "platform/winmail/test_support/winmail_store_builder.h"

#include "platform/registry/registry_fixture.h"
#include "platform/text/encoding.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform::winmail {

std::string StoreRootRegistryText(const std::filesystem::path& windowsMailFolder,
                                  const StoreLayout& layout) {
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\" + Utf16ToUtf8(layout.registryKey) + "]\r\n"
           "\"Store Root\"=\"" +
           windowsMailFolder.string() + "\"\r\n";
}

WinMailStoreBuilder::WinMailStoreBuilder(const std::filesystem::path& windowsMailFolder,
                                         const StoreLayout& layout)
    : root_(windowsMailFolder) {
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

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(STOREFOLDERID folder,
                                                        const std::string& bytes,
                                                        std::size_t count, DWORD state) {
    return AddMessages(folder, [&](std::size_t) { return bytes; }, count, state, true);
}

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(
    STOREFOLDERID folder, const std::function<std::string(std::size_t)>& bytesOf, std::size_t count,
    DWORD state) {
    return AddMessages(folder, bytesOf, count, state, false);
}

std::vector<MESSAGEID> WinMailStoreBuilder::AddMessages(
    STOREFOLDERID folder, const std::function<std::string(std::size_t)>& bytesOf, std::size_t count,
    DWORD state, bool linked) {
    namespace fs = std::filesystem;
    std::vector<MESSAGEID> ids;
    const MESSAGEID first = count == 0 ? 0 : AddMessage(folder, bytesOf(0), state);
    if (first == 0)
        return ids;
    ids.push_back(first);
    // The first one, stored through the namespace, shows where the others go.
    const fs::path index = root_ / "store.index";
    std::ifstream in(index, std::ios::binary);
    std::string line;
    std::string file;
    const std::string record = "message " + std::to_string(first) + ' ';
    // "message <number> <folder> <state> <file>": the file's name may hold spaces.
    while (std::getline(in, line))
        if (line.starts_with(record))
            file = line.substr(line.find(' ', line.find(' ', record.size()) + 1) + 1);
    in.close();
    const fs::path directory = fs::path(file).parent_path();
    const fs::path local = root_ / "Local Folders";
    std::ostringstream records;
    for (MESSAGEID id = first + 1; ids.size() < count; ++id) {
        char name[32];
        std::snprintf(name, sizeof name, "message-%08x.eml", id);
        const std::string relative = (directory / name).generic_string();
        // Links cost no inode each: making those would cost the most.
        std::error_code error;
        if (linked)
            fs::create_hard_link(local / file, local / relative, error);
        else
            std::ofstream(local / relative, std::ios::binary) << bytesOf(ids.size());
        records << "message " << id << ' ' << folder << ' ' << state << ' ' << relative << '\n';
        ids.push_back(id);
    }
    std::ofstream(index, std::ios::binary | std::ios::app) << records.str();
    return ids;
}

double StoreStepsPerMessage(const std::filesystem::path& windowsMailFolder,
                            const StoreLayout& layout, std::size_t count, FOLDERPROPS* figures) {
    WinMailStoreBuilder builder(windowsMailFolder, layout);
    const STOREFOLDERID inbox = builder.Special(FOLDER_INBOX);
    builder.AddMessages(inbox, "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n", count,
                        MSG_UNREAD);
    IStoreNamespace* store = builder.Namespace();
    IStoreFolder* opened = nullptr;
    if (store == nullptr || FAILED(store->OpenFolder(inbox, 0, &opened)))
        return -1;
    FOLDERPROPS props;
    const std::size_t before = MessageRecordSteps();
    std::size_t seen = 0;
    MESSAGEPROPS message;
    HENUMSTORE handle = nullptr;
    for (HRESULT step = opened->GetFirstMessage(0, 0, MESSAGEID_FIRST, &message, &handle);
         step == S_OK; step = opened->GetNextMessage(handle, 0, &message)) {
        opened->FreeMessageProps(&message);
        store->GetFolderProps(inbox, 0, &props);
        ++seen;
    }
    opened->GetMessageClose(handle);
    opened->GetFolderProps(0, &props);
    opened->Release();
    if (figures != nullptr)
        *figures = props;
    const std::size_t steps = MessageRecordSteps() - before;
    return seen == 0 ? -1 : static_cast<double>(steps) / static_cast<double>(seen);
}

} // namespace platform::winmail
