/*
 * Gives MAPI objects their property calls through one class template, to which a derived class
 * adds its bag, its computed values and a few hooks. Reads work on a view, a copy of the bag with
 * computed values laid over it; new values go through Accept, which refuses computed ids and
 * reports the change. The property calls first pass Enter, where the profile can log them or make
 * them fail, and then check their arguments. A stream opened for writing brings its bytes back to
 * Accept when it commits. A successful save closes the object unless the caller asks to keep it
 * open.
 */
#pragma once

// The shared behaviour of every object with properties (private to the
// library): reference counting, property reads and writes over a bag with
// computed values, streams over properties and named-property ids; and the
// factories of the session's objects.

#include "platform/mapi/mapi_functions.h"
#include "platform/mapi/mapi_tags.h"
#include "platform/mapi/property_values.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <functional>

namespace platform::mapi {

// Rows of a table as bags; a table asks again on every read, so it follows changes.
using RowSource = std::function<std::vector<PropertyBag>()>;

LPMAPITABLE NewTable(std::shared_ptr<ProfileState> state, std::string name, RowSource rows,
                     std::vector<ULONG> defaultColumns, bool unicodeAllowed);
// A table's own columns: strings in the wide form when the caller asked with
// MAPI_UNICODE and the store allows it.
std::vector<ULONG> DefaultColumns(std::vector<ULONG> columns, ULONG flags, bool unicodeAllowed);

// A stream over a property's bytes. `commit` receives the bytes written when
// the stream is committed or released after a write.
IStream* NewPropertyStream(std::shared_ptr<ProfileState> state, std::string bytes, bool writable,
                           std::function<void(const std::string&)> commit);

LPMAPISESSION NewSession(std::shared_ptr<ProfileState> state);
// Opens a store, folder or message of the profile.
HRESULT OpenStoreEntry(const std::shared_ptr<ProfileState>& state, const IdKey& key, ULONG flags,
                       ULONG* objectType, LPUNKNOWN* object);
HRESULT OpenStore(const std::shared_ptr<ProfileState>& state, const IdKey& key, ULONG flags,
                  LPMDB* store);
// `onLastRelease` runs when the last reference to the address book goes.
HRESULT NewAddressBook(const std::shared_ptr<ProfileState>& state, LPADRBOOK* addressBook,
                       std::function<void()> onLastRelease = {});
// Opens an address-book container, mail user, list or one-off entry.
HRESULT OpenAddressBookEntry(const std::shared_ptr<ProfileState>& state, const EntryIdBytes& id,
                             ULONG flags, ULONG* objectType, LPUNKNOWN* object);

// Interface is the MAPI interface to implement. Objects must be created with new, since Release
// deletes them, and they start with one reference that belongs to whoever created them.
template <typename Interface>
class PropObject : public Interface {
public:
    PropObject(std::shared_ptr<ProfileState> state, std::string interfaceName)
        : state_(std::move(state)), interfaceName_(std::move(interfaceName)) {}

    HRESULT QueryInterface(REFGUID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The two base interfaces are answered here, so Supports only has to name what the derived
        // class adds.
        if (iid != IID_IUnknown && iid != IID_IMAPIProp && !Supports(iid))
            return E_NOINTERFACE;
        // This reference belongs to the caller, who has to release it.
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because no member may be read once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SaveChanges(ULONG flags) override {
        if (auto failed = Enter("SaveChanges"))
            return *failed;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        // The two refusals differ: a closed object is no longer usable for writing at all, while a
        // read-only one merely lacks the right.
        if (!writable_ || closed_)
            return closed_ ? MAPI_E_INVALID_OBJECT : MAPI_E_NO_ACCESS;
        HRESULT result = Save(flags);
        // A failed save leaves the object open, so the caller can correct it and save again.
        if (SUCCEEDED(result) && !(flags & (KEEP_OPEN_READWRITE | KEEP_OPEN_READONLY)))
            closed_ = true;
        // Reading goes on, but from here SetProps, DeleteProps and another SaveChanges answer
        // MAPI_E_NO_ACCESS.
        if (SUCCEEDED(result) && (flags & KEEP_OPEN_READONLY))
            writable_ = false;
        return result;
    }

    HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                     LPSPropValue* values) override {
        if (auto failed = Enter("GetProps"))
            return *failed;
        if (!count || !values)
            return MAPI_E_INVALID_PARAMETER;
        *count = 0;
        *values = nullptr;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        // Set only while the view is built, so that AddComputed can ask through Asked which costly
        // values are wanted. It points at the caller's array and must be cleared before the call
        // returns.
        asked_ = tags;
        const PropertyBag view = View();
        asked_ = nullptr;
        std::vector<Property> answers;
        bool errors = false;
        const bool wide = (flags & MAPI_UNICODE) != 0;
        // With no tags the caller gets the whole view, in order of property id; PT_UNSPECIFIED
        // names no type of its own.
        if (!tags) {
            for (const auto& [id, property] : view)
                answers.push_back(Limited(Answer(view, PROP_TAG(PT_UNSPECIFIED, id), UnicodeAllowed(), wide)));
        } else {
            // Each tag gets one answer in its own place, even when that answer is an error, so the
            // value at index i belongs to the tag at index i.
            for (ULONG i = 0; i < tags->cValues; ++i) {
                answers.push_back(Limited(Answer(view, tags->aulPropTag[i], UnicodeAllowed(), wide)));
                errors = errors || PROP_TYPE(answers.back().tag) == PT_ERROR;
            }
        }
        // The count is set only once the array exists, so a failed allocation leaves it at 0.
        if (HRESULT result = AllocatePropValues(answers, values); FAILED(result))
            return result;
        *count = static_cast<ULONG>(answers.size());
        // MAPI_W_ERRORS_RETURNED is a success code: the array is valid and must be freed, and the
        // caller finds the failed properties by their PT_ERROR type.
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

    HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
        if (auto failed = Enter("GetPropList"))
            return *failed;
        if (!tags)
            return MAPI_E_INVALID_PARAMETER;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        std::vector<ULONG> list;
        for (const auto& [id, property] : View()) {
            ULONG type = PROP_TYPE(property.tag);
            // Strings are listed in the width the caller can get, not the one stored: a store
            // without Unicode lists PT_STRING8 even when MAPI_UNICODE is asked for.
            if (IsString(type))
                type = (flags & MAPI_UNICODE) && UnicodeAllowed() ? PT_UNICODE : PT_STRING8;
            list.push_back(PROP_TAG(type, id));
        }
        return AllocateTagArray(list, tags);
    }

    HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG interfaceOptions, ULONG flags,
                         LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenProperty"))
            return *failed;
        if (!object || !iid)
            return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        // Only streams are handled here; tables, embedded messages and other interfaces are left
        // to the derived class.
        if (*iid != IID_IStream)
            return OpenObjectProperty(tag, *iid, interfaceOptions, flags, object);
        const ULONG type = PROP_TYPE(tag);
        if (type != PT_BINARY && !IsString(type))
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        // An id of 0 is what remains of a named property that was never resolved, as
        // GetIDsFromNames returns for unknown names.
        if (PROP_ID(tag) == 0)
            return MAPI_E_INVALID_PARAMETER;
        if (type == PT_UNICODE && !UnicodeAllowed())
            return MAPI_E_BAD_CHARWIDTH;
        const bool write = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0;
        if (write && (!writable_ || closed_))
            return MAPI_E_NO_ACCESS;
        std::string bytes;
        // MAPI_CREATE starts with an empty stream. Otherwise the present value is loaded, so a
        // writer with MAPI_MODIFY alone begins with the old bytes.
        if (!(flags & MAPI_CREATE) || !write) {
            const PropertyBag view = View();
            // The answer does not pass through Limited, which is how values too large for GetProps
            // can still be read.
            Property answer = Answer(view, tag, UnicodeAllowed(), true);
            if (PROP_TYPE(answer.tag) == PT_ERROR) {
                // A reader gets the error of the missing property; a writer goes on with an empty
                // stream, so MAPI_MODIFY can also add a property.
                if (!write)
                    return LONG(std::get<LONG>(answer.data));
            } else {
                bytes = StreamBytes(answer);
            }
        }
        std::function<void(const std::string&)> commit;
        if (write) {
            // The stream writes into this object; it keeps the object alive.
            this->AddRef();
            // The deleter gives back the reference just taken instead of deleting the object. That
            // happens when the last copy of the commit function goes, so the object outlives the
            // caller's own release while the stream is open.
            auto self = std::shared_ptr<PropObject>(this, [](PropObject* object) { object->Release(); });
            commit = [self, tag](const std::string& written) { self->CommitStream(tag, written); };
        }
        *object = NewPropertyStream(state_, std::move(bytes), write, std::move(commit));
        return S_OK;
    }

    HRESULT SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override {
        if (auto failed = Enter("SetProps"))
            return *failed;
        if (problems)
            *problems = nullptr;
        if (!values && count)
            return MAPI_E_INVALID_PARAMETER;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        if (!writable_ || closed_)
            return closed_ ? MAPI_E_INVALID_OBJECT : MAPI_E_NO_ACCESS;
        std::vector<SPropProblem> found;
        // Each value stands alone: one that is refused goes into the problem list and the others
        // are still written.
        for (ULONG i = 0; i < count; ++i) {
            Property property;
            const ULONG type = PROP_TYPE(values[i].ulPropTag);
            SCODE problem = S_OK;
            // These types carry no value that could be stored, and they are turned away before any
            // conversion is tried.
            if (type == PT_ERROR || type == PT_UNSPECIFIED || type == PT_OBJECT ||
                !FromPropValue(values[i], property))
                problem = MAPI_E_INVALID_TYPE;
            else if (PROP_ID(values[i].ulPropTag) == 0)
                problem = MAPI_E_INVALID_PARAMETER; // no property has id 0: a tag left unresolved
            else if ((type == PT_UNICODE || type == PT_MV_UNICODE) && !UnicodeAllowed())
                problem = MAPI_E_BAD_CHARWIDTH;
            else
                problem = Accept(property);
            // The index lets the caller match a problem to its value: if only the third of four
            // values fails, the list holds one entry with index 2.
            if (problem != S_OK)
                found.push_back({i, values[i].ulPropTag, problem});
        }
        if (problems)
            return AllocateProblems(found, problems);
        // Without a problem array the caller gets S_OK even when some values were refused.
        return S_OK;
    }

    HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
        if (auto failed = Enter("DeleteProps"))
            return *failed;
        if (problems)
            *problems = nullptr;
        if (!tags)
            return MAPI_E_INVALID_PARAMETER;
        // The bag is fetched once for the whole loop, so a Changed override must not replace it.
        PropertyBag* bag = Bag();
        if (!bag)
            return MAPI_E_OBJECT_DELETED;
        if (!writable_ || closed_)
            return MAPI_E_NO_ACCESS;
        std::vector<SPropProblem> found;
        for (ULONG i = 0; i < tags->cValues; ++i) {
            const ULONG id = PROP_ID(tags->aulPropTag[i]);
            if (IsComputed(id)) {
                found.push_back({i, tags->aulPropTag[i], MAPI_E_COMPUTED});
                continue;
            }
            // Only the id counts, not the type in the tag. An id that is not in the bag is no
            // problem, and Changed runs for it as well.
            bag->erase(id);
            Changed(id);
        }
        if (problems)
            return AllocateProblems(found, problems);
        return S_OK;
    }

    HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID propertySet, ULONG flags, ULONG* count,
                            LPMAPINAMEID** names) override {
        if (auto failed = Enter("GetNamesFromIDs"))
            return *failed;
        (void)flags;
        if (!tags || !count || !names)
            return MAPI_E_INVALID_PARAMETER;
        StoreNode* store = Store();
        if (!store)
            return MAPI_E_NO_SUPPORT;
        std::vector<ULONG> ids;
        // Tags passed in are only read. When the caller passes none, the store's named ids are
        // collected, limited to one property set if given, and returned in a new array that the
        // caller must free.
        if (*tags) {
            for (ULONG i = 0; i < (*tags)->cValues; ++i)
                ids.push_back((*tags)->aulPropTag[i]);
        } else {
            for (const auto& [id, name] : store->namedById)
                if (!propertySet || name.set == *propertySet)
                    ids.push_back(PROP_TAG(PT_UNSPECIFIED, id));
            if (HRESULT result = AllocateTagArray(ids, tags); FAILED(result))
                return result;
        }
        void* block = nullptr;
        // Room for at least one pointer is requested, so that an empty list still gives the caller
        // a block to free.
        if (FAILED(MAPIAllocateBuffer(
                static_cast<ULONG>(sizeof(LPMAPINAMEID) * std::max<size_t>(ids.size(), 1)), &block)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        auto* list = static_cast<LPMAPINAMEID*>(block);
        bool errors = false;
        for (size_t i = 0; i < ids.size(); ++i) {
            auto found = store->namedById.find(PROP_ID(ids[i]));
            if (found == store->namedById.end()) {
                errors = true;
                continue;
            }
            void* entry = nullptr;
            void* guid = nullptr;
            // Names, GUIDs and texts are all attached to the first block, so one MAPIFreeBuffer on
            // the returned array frees everything.
            MAPIAllocateMore(sizeof(MAPINAMEID), block, &entry);
            MAPIAllocateMore(sizeof(GUID), block, &guid);
            auto* name = static_cast<LPMAPINAMEID>(entry);
            *static_cast<GUID*>(guid) = found->second.set;
            name->lpguid = static_cast<GUID*>(guid);
            name->ulKind = found->second.kind;
            if (found->second.kind == MNID_ID) {
                name->Kind.lID = found->second.id;
            } else {
                void* text = nullptr;
                const auto& source = found->second.name;
                // Two bytes for each UTF-16 unit plus the terminator: "abc" takes 8 bytes.
                MAPIAllocateMore(static_cast<ULONG>((source.size() + 1) * 2), block, &text);
                std::copy(source.c_str(), source.c_str() + source.size() + 1, static_cast<WCHAR*>(text));
                name->Kind.lpwstrName = static_cast<LPWSTR>(text);
            }
            list[i] = name;
        }
        *count = static_cast<ULONG>(ids.size());
        *names = list;
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) override {
        if (auto failed = Enter("GetIDsFromNames"))
            return *failed;
        if (!tags || (count && !names))
            return MAPI_E_INVALID_PARAMETER;
        *tags = nullptr;
        StoreNode* store = Store();
        if (!store)
            return MAPI_E_NO_SUPPORT;
        // Asking with no names means asking for every named property the store knows.
        if (count == 0) {
            std::vector<ULONG> all;
            for (const auto& [id, name] : store->namedById)
                all.push_back(PROP_TAG(PT_UNSPECIFIED, id));
            return AllocateTagArray(all, tags);
        }
        std::vector<ULONG> answers;
        bool errors = false;
        for (ULONG i = 0; i < count; ++i) {
            const MAPINAMEID* name = names[i];
            // A name needs a set, a known kind and, for string names, a text. One that falls short
            // fails alone and does not stop the rest.
            if (!name || !name->lpguid || (name->ulKind != MNID_ID && name->ulKind != MNID_STRING) ||
                (name->ulKind == MNID_STRING && !name->Kind.lpwstrName)) {
                // The placeholder keeps the answers in step with the names: the tag at index i
                // belongs to the name at index i.
                answers.push_back(PROP_TAG(PT_ERROR, 0));
                errors = true;
                continue;
            }
            // The field the kind does not use is set to zero or left empty, so that equal names
            // always build equal keys.
            NamedKey key{*name->lpguid, name->ulKind, name->ulKind == MNID_ID ? name->Kind.lID : 0,
                         name->ulKind == MNID_STRING ? std::u16string(name->Kind.lpwstrName)
                                                     : std::u16string()};
            // Without MAPI_CREATE an unknown name gives 0 and becomes an error tag; with it the
            // store assigns an id, unless none is left.
            const ULONG id = state_->NamedId(*store, key, (flags & MAPI_CREATE) != 0);
            errors = errors || id == 0;
            // The mapping knows no type, so the caller must put one into the tag before writing,
            // as SetProps refuses PT_UNSPECIFIED.
            answers.push_back(id == 0 ? PROP_TAG(PT_ERROR, 0) : PROP_TAG(PT_UNSPECIFIED, id));
        }
        if (HRESULT result = AllocateTagArray(answers, tags); FAILED(result))
            return result;
        return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

protected:
    // Protected, so that outside code ends an object through Release and not with delete.
    virtual ~PropObject() = default;

    // The object's stored properties; null once the object is gone.
    virtual PropertyBag* Bag() = 0;
    // Values the object answers without storing them.
    virtual void AddComputed(PropertyBag& view) { (void)view; }
    // Whether the view being built is for a GetProps that names the property
    // (or names none): a value that costs a walk is left out when not asked.
    bool Asked(ULONG propertyId) const {
        // Also the case outside GetProps, so GetPropList and OpenProperty see all computed values.
        if (asked_ == nullptr)
            return true;
        for (ULONG i = 0; i < asked_->cValues; ++i)
            if (PROP_ID(asked_->aulPropTag[i]) == propertyId)
                return true;
        return false;
    }
    // DeleteProps and Accept both ask here, so one list guards every way to change a property. An
    // override that adds ids has to call this one too, or the ids below become writable.
    virtual bool IsComputed(ULONG propertyId) const {
        return propertyId == PROP_ID(PR_ENTRYID) || propertyId == PROP_ID(PR_OBJECT_TYPE) ||
               propertyId == PROP_ID(PR_STORE_ENTRYID) || propertyId == PROP_ID(PR_PARENT_ENTRYID) ||
               propertyId == PROP_ID(PR_RECORD_KEY) || propertyId == PROP_ID(PR_STORE_SUPPORT_MASK) ||
               propertyId == PROP_ID(PR_STORE_RECORD_KEY);
    }
    virtual bool Supports(REFGUID iid) const = 0;
    // Null means the object belongs to no store: the calls for named properties then answer
    // MAPI_E_NO_SUPPORT, and wide strings are allowed.
    virtual StoreNode* Store() { return nullptr; }
    virtual bool UnicodeAllowed() {
        StoreNode* store = Store();
        return !store || store->Unicode();
    }
    // For objects whose writes need no further step; a class that holds its changes back until the
    // save overrides it.
    virtual HRESULT Save(ULONG flags) {
        (void)flags;
        return S_OK;
    }
    // After a property of the bag changed or went.
    virtual void Changed(ULONG propertyId) { (void)propertyId; }
    virtual HRESULT OpenObjectProperty(ULONG tag, REFGUID iid, ULONG options, ULONG flags,
                                       LPUNKNOWN* object) {
        (void)tag;
        (void)iid;
        (void)options;
        (void)flags;
        (void)object;
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    }

    // Writes one property; the problem code, or S_OK.
    virtual SCODE Accept(Property property) {
        // Read first, because the property is moved into the bag before Changed needs the id.
        const ULONG id = PROP_ID(property.tag);
        if (IsComputed(id))
            return MAPI_E_COMPUTED;
        // Bag is not checked here, so callers must have made sure that the object still exists, as
        // SetProps and CommitStream do.
        PutProperty(*Bag(), std::move(property));
        Changed(id);
        return S_OK;
    }

    // Values this large come only through a stream (OpenProperty), as in
    // the stores the callers were written for.
    static constexpr ULONG kLargestPropsValue = 32 * 1024;
    static Property Limited(Property answer) {
        const ULONG type = PROP_TYPE(answer.tag);
        // A stored size of 32768 still passes, 32769 does not. The error keeps the property id, so
        // the caller knows which property to open as a stream.
        if ((IsString(type) || type == PT_BINARY) && StoredSize(answer) > kLargestPropsValue)
            return {CHANGE_PROP_TYPE(answer.tag, PT_ERROR), LONG(MAPI_E_NOT_ENOUGH_MEMORY)};
        return answer;
    }

    // Computed values go into the copy and never into the stored bag. The object must still exist
    // when this is called.
    PropertyBag View() {
        PropertyBag view = *Bag();
        AddComputed(view);
        return view;
    }

    std::optional<HRESULT> Enter(const char* method) {
        // Builds the name that fault rules and the call log use, such as "IMessage::GetProps" for
        // an object named "IMessage".
        return state_->Enter(interfaceName_ + "::" + method);
    }

    void CommitStream(ULONG tag, const std::string& written) {
        // The stream can outlive the stored object; if that is gone by the time of the commit, the
        // bytes are dropped.
        if (!Bag())
            return;
        Property property{tag, {}};
        // The type comes from the tag the stream was opened with. OpenProperty lets only strings
        // and binary through, so the default case is PT_BINARY.
        switch (PROP_TYPE(tag)) {
        case PT_UNICODE:
            property.data = LeBytesToUtf16(written);
            break;
        case PT_STRING8:
            property.data = written;
            break;
        default:
            property.data = EntryIdBytes(written.begin(), written.end());
        }
        Accept(std::move(property));
    }

    // The counterpart of the conversions in CommitStream: wide text travels as little-endian
    // UTF-16, narrow text and binary unchanged. Values of other kinds give no bytes.
    static std::string StreamBytes(const Property& property) {
        if (auto* wide = std::get_if<std::u16string>(&property.data))
            return Utf16ToLeBytes(*wide);
        if (auto* narrow = std::get_if<std::string>(&property.data))
            return *narrow;
        if (auto* bytes = std::get_if<EntryIdBytes>(&property.data))
            return std::string(bytes->begin(), bytes->end());
        return {};
    }

    std::shared_ptr<ProfileState> state_;
    std::string interfaceName_;
    bool writable_ = true;
    bool closed_ = false;
    const SPropTagArray* asked_ = nullptr; // while GetProps builds its view

private:
    // A plain counter is enough because the profile is used from one thread at a time.
    ULONG references_ = 1;
};

} // namespace platform::mapi
