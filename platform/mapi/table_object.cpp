/*
 * Serves MAPI tables and property streams from data held in memory. A table owns a callback that
 * yields rows; counting, seeking, finding and querying go through CurrentRows, which calls it
 * anew, drops the rows the restriction rejects and sorts the rest, so the cursor is an index into
 * a list rebuilt on each call. SetColumns, Restrict and SortTable change what later calls see. A
 * stream edits a private byte buffer and hands it to a commit callback on Commit or on
 * destruction. Interface methods of both ask the shared ProfileState first, and a result from its
 * Enter ends the call.
 */
#include "platform/mapi/prop_object.h"

#include <algorithm>
#include <cstring>

namespace platform::mapi {

namespace {

// The cursor, position_, counts rows of the filtered and sorted view, not of the source. Since the
// view is recomputed per call, position_ can exceed the row count after the source shrinks;
// QueryRows cuts it back before use. Restrict and SortTable set it to 0 because an old index would
// point at an unrelated row.
class TableObject : public platform::SingleInterfaceObject<IMAPITable, IID_IMAPITable> {
public:
    TableObject(std::shared_ptr<ProfileState> state, std::string name, RowSource rows,
                std::vector<ULONG> columns, bool unicodeAllowed)
        : state_(std::move(state)), name_(std::move(name)), rows_(std::move(rows)),
          columns_(std::move(columns)), unicodeAllowed_(unicodeAllowed) {}


    // Copies the tags, so the caller may free its array afterwards. The order given here is the
    // order of the values in the rows QueryRows returns. The cursor stays where it is, and
    // restrictions and sort keys may use tags outside this set, since they are looked up in the
    // row itself.
    HRESULT SetColumns(LPSPropTagArray columns, ULONG) override {
        if (auto failed = Enter("SetColumns"))
            return *failed;
        if (!columns)
            return MAPI_E_INVALID_PARAMETER;
        columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
        return S_OK;
    }

    // Reports the set QueryRows will use, which is the one given to the constructor until
    // SetColumns replaces it.
    HRESULT QueryColumns(ULONG, LPSPropTagArray* columns) override {
        if (auto failed = Enter("QueryColumns"))
            return *failed;
        if (!columns)
            return MAPI_E_INVALID_PARAMETER;
        return AllocateTagArray(columns_, columns);
    }

    // Counts after the restriction: with 10 source rows of which 4 match, the answer is 4. It
    // costs a full rebuild of the view, sorting included.
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        if (auto failed = Enter("GetRowCount"))
            return *failed;
        if (!count)
            return MAPI_E_INVALID_PARAMETER;
        *count = static_cast<ULONG>(CurrentRows().size());
        return S_OK;
    }

    // Moves the cursor relative to a bookmark and stops at either end. With 10 rows, the cursor at
    // 8 and rowCount 5, target is clamped to 10 and rowsSought gets 2, the distance really moved;
    // a negative count moves back. A target equal to size is valid and means after the last row.
    // Bookmarks other than the three predefined ones are refused.
    HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) override {
        if (auto failed = Enter("SeekRow"))
            return *failed;
        const LONG size = static_cast<LONG>(CurrentRows().size());
        LONG start = 0;
        if (origin == BOOKMARK_CURRENT)
            start = position_;
        else if (origin == BOOKMARK_END)
            start = size;
        else if (origin != BOOKMARK_BEGINNING)
            return MAPI_E_INVALID_BOOKMARK;
        const LONG target = std::clamp<LONG>(start + rowCount, 0, size);
        if (rowsSought)
            *rowsSought = target - start;
        position_ = target;
        return S_OK;
    }

    // Reports the cursor as a fraction, position_ over the current row count. The three outputs
    // are independent and may be null.
    HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
        if (auto failed = Enter("QueryPosition"))
            return *failed;
        const ULONG size = static_cast<ULONG>(CurrentRows().size());
        if (row)
            *row = static_cast<ULONG>(position_);
        if (numerator)
            *numerator = static_cast<ULONG>(position_);
        if (denominator)
            *denominator = size;
        return S_OK;
    }

    // Scans from the origin until a row matches and leaves the cursor on it; when nothing matches
    // the cursor keeps its place. A forward search also tests the row at the cursor, so a caller
    // looking for the next match must first step past the last one. A backward search begins one
    // row before its start: with the cursor at 5 it tests 4, 3 and so on, and from the end of 10
    // rows it begins at 9.
    HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) override {
        if (auto failed = Enter("FindRow"))
            return *failed;
        if (!restriction)
            return MAPI_E_INVALID_PARAMETER;
        const auto rows = CurrentRows();
        const LONG size = static_cast<LONG>(rows.size());
        LONG start = origin == BOOKMARK_BEGINNING ? 0 : (origin == BOOKMARK_END ? size : position_);
        const bool backward = (flags & 0x1) != 0; // DIR_BACKWARD
        for (LONG i = backward ? start - 1 : start; i >= 0 && i < size; i += backward ? -1 : 1) {
            if (Matches(*restriction, Lookup(rows[i]))) {
                position_ = i;
                return S_OK;
            }
        }
        return MAPI_E_NOT_FOUND;
    }

    // A null restriction lifts the filter. Nothing is evaluated here; CurrentRows applies the copy
    // on later calls. The temporary is moved into place, which keeps the vectors' heap blocks, and
    // with them the pointers Copy set between the nodes, valid.
    HRESULT Restrict(LPSRestriction restriction, ULONG) override {
        if (auto failed = Enter("Restrict"))
            return *failed;
        restriction_ = restriction ? std::optional<OwnedRestriction>(Copy(*restriction)) : std::nullopt;
        position_ = 0;
        return S_OK;
    }

    // Keeps the sort keys in order of priority. An order set with cSorts 0 empties sort_ and
    // returns the table to source order, whereas a null pointer is an error. The category counts
    // of the set are not read.
    HRESULT SortTable(LPSSortOrderSet sortOrder, ULONG) override {
        if (auto failed = Enter("SortTable"))
            return *failed;
        if (!sortOrder)
            return MAPI_E_INVALID_PARAMETER;
        sort_.assign(sortOrder->aSort, sortOrder->aSort + sortOrder->cSorts);
        position_ = 0;
        return S_OK;
    }

    // With 10 rows and the cursor at 5, rowCount 3 returns rows 5 to 7 and moves the cursor to 8;
    // rowCount -3 returns rows 2 to 4, still in view order, and moves it to 2. TBL_NOADVANCE
    // leaves it at 5. A forward read at the end of the table succeeds with an empty set.
    HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rowSet) override {
        if (auto failed = Enter("QueryRows"))
            return *failed;
        if (!rowSet)
            return MAPI_E_INVALID_PARAMETER;
        *rowSet = nullptr;
        const auto rows = CurrentRows();
        const LONG size = static_cast<LONG>(rows.size());
        // The source may have lost rows since the cursor was set. Without this line first could
        // exceed last, and count would wrap to a huge number.
        position_ = std::min(position_, size);
        LONG first = position_;
        LONG last = position_;
        if (rowCount >= 0)
            last = std::min<LONG>(size, position_ + rowCount);
        else
            first = std::max<LONG>(0, position_ + rowCount);
        const ULONG count = static_cast<ULONG>(last - first);
        // Room for one row is taken even when count is 0. The caller frees the set and its rows
        // with FreeProws.
        void* block = nullptr;
        if (FAILED(MAPIAllocateBuffer(CbNewSRowSet(std::max<ULONG>(count, 1)), &block)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        auto* set = static_cast<LPSRowSet>(block);
        // cRows grows after a row is filled, so FreeProws on the error path sees completed rows
        // and no uninitialised lpProps.
        set->cRows = 0;
        for (LONG i = first; i < last; ++i) {
            std::vector<Property> values;
            const auto lookup = Lookup(rows[i]);
            for (ULONG column : columns_)
                values.push_back(lookup(column));
            SRow& row = set->aRow[set->cRows];
            if (HRESULT result = AllocatePropValues(values, &row.lpProps); FAILED(result)) {
                FreeProws(set);
                return result;
            }
            row.cValues = static_cast<ULONG>(values.size());
            ++set->cRows;
        }
        if (!(flags & TBL_NOADVANCE))
            position_ = rowCount >= 0 ? last : first;
        *rowSet = set;
        return S_OK;
    }

private:
    // A restriction copied with its values, since the caller's may go away.
    struct OwnedRestriction {
        // The root is nodes[0]. Child and value pointers lead into these vectors, so the struct
        // may be moved but not copied; its unique_ptr members rule a copy out.
        std::vector<SRestriction> nodes;
        std::vector<std::unique_ptr<SPropValue>> values;
        std::vector<std::unique_ptr<PropertyBag>> keep; // strings behind the values
        std::vector<std::u16string> wide;
        std::vector<std::string> narrow;
        std::vector<EntryIdBytes> bytes;
    };

    // Uses nodes as a queue: the loop visits node i, appends copies of its children at the end and
    // redirects node i to them, so a child's own pointers still lead into the caller's tree until
    // its turn comes. AND(p, NOT(q)) becomes [AND, p, NOT, q], with AND pointing at index 1 and
    // NOT at index 3.
    OwnedRestriction Copy(const SRestriction& source) {
        OwnedRestriction owned;
        // Serialised breadth first into one vector so pointers stay inside it.
        owned.nodes.reserve(CountNodes(source));
        // A node adds at most one value, so these capacities are enough. A reallocation would move
        // short strings, whose characters lie inside the string object, and leave the pointers
        // taken from data() dangling.
        owned.wide.reserve(owned.nodes.capacity());
        owned.narrow.reserve(owned.nodes.capacity());
        owned.bytes.reserve(owned.nodes.capacity());
        owned.nodes.push_back(source);
        for (size_t i = 0; i < owned.nodes.size(); ++i) {
            SRestriction& node = owned.nodes[i];
            switch (node.rt) {
            case RES_AND:
            case RES_OR: {
                const ULONG count = node.res.resAnd.cRes;
                const SRestriction* children = node.res.resAnd.lpRes;
                // The children must form one contiguous run because lpRes is read as an array;
                // this is the index of the first.
                const size_t at = owned.nodes.size();
                for (ULONG c = 0; c < count; ++c)
                    owned.nodes.push_back(children[c]);
                owned.nodes[i].res.resAnd.lpRes = count ? &owned.nodes[at] : nullptr;
                break;
            }
            case RES_NOT:
            case RES_SUBRESTRICTION: {
                LPSRestriction child = node.rt == RES_NOT ? node.res.resNot.lpRes : node.res.resSub.lpRes;
                // A node without a child keeps its null pointer, and CountNodes skips it in the
                // same way.
                if (!child)
                    break;
                owned.nodes.push_back(*child);
                if (owned.nodes[i].rt == RES_NOT)
                    owned.nodes[i].res.resNot.lpRes = &owned.nodes.back();
                else
                    owned.nodes[i].res.resSub.lpRes = &owned.nodes.back();
                break;
            }
            case RES_PROPERTY:
            case RES_CONTENT: {
                LPSPropValue value = node.rt == RES_PROPERTY ? node.res.resProperty.lpProp
                                                             : node.res.resContent.lpProp;
                if (!value)
                    break;
                // The struct copy carries the tag and the values stored in place. Strings and
                // binary data are then pointed at owned copies; a null string becomes an empty
                // one, and the byte count of a binary stays as copied.
                auto copy = std::make_unique<SPropValue>(*value);
                switch (PROP_TYPE(value->ulPropTag)) {
                case PT_UNICODE:
                    owned.wide.emplace_back(value->Value.lpszW ? value->Value.lpszW : u"");
                    copy->Value.lpszW = owned.wide.back().data();
                    break;
                case PT_STRING8:
                    owned.narrow.emplace_back(value->Value.lpszA ? value->Value.lpszA : "");
                    copy->Value.lpszA = owned.narrow.back().data();
                    break;
                case PT_BINARY:
                    owned.bytes.emplace_back(value->Value.bin.lpb,
                                             value->Value.bin.lpb + value->Value.bin.cb);
                    copy->Value.bin.lpb = owned.bytes.back().data();
                    break;
                default:
                    break;
                }
                if (owned.nodes[i].rt == RES_PROPERTY)
                    owned.nodes[i].res.resProperty.lpProp = copy.get();
                else
                    owned.nodes[i].res.resContent.lpProp = copy.get();
                // The SPropValue lives on the heap, so the pointer just stored in the node
                // survives this move and later growth of values.
                owned.values.push_back(std::move(copy));
                break;
            }
            default:
                break;
            }
        }
        return owned;
    }

    // Must count the same nodes Copy appends, following the same four node kinds. The total
    // becomes the capacity of nodes; a short count would let push_back reallocate and break
    // pointers already set.
    static size_t CountNodes(const SRestriction& node) {
        size_t count = 1;
        if (node.rt == RES_AND || node.rt == RES_OR)
            for (ULONG c = 0; c < node.res.resAnd.cRes; ++c)
                count += CountNodes(node.res.resAnd.lpRes[c]);
        if (node.rt == RES_NOT && node.res.resNot.lpRes)
            count += CountNodes(*node.res.resNot.lpRes);
        if (node.rt == RES_SUBRESTRICTION && node.res.resSub.lpRes)
            count += CountNodes(*node.res.resSub.lpRes);
        return count;
    }

    // The returned function refers to the row and to this table, so it must not outlive either of
    // them.
    RowLookup Lookup(const PropertyBag& row) const {
        return [&row, this](ULONG tag) { return Answer(row, tag, unicodeAllowed_, true); };
    }

    // Filters before sorting, so fewer rows are compared. The row source runs on every call:
    // changes in the data show at once, and an index from an earlier call may no longer fit.
    std::vector<PropertyBag> CurrentRows() {
        std::vector<PropertyBag> rows = rows_();
        if (restriction_) {
            std::erase_if(rows, [this](const PropertyBag& row) {
                return !Matches(restriction_->nodes.front(), Lookup(row));
            });
        }
        if (!sort_.empty()) {
            // Compares key by key until one differs, and a descending key flips the sign. Rows
            // equal in every key keep their source order, since the sort is stable.
            std::stable_sort(rows.begin(), rows.end(), [this](const PropertyBag& a, const PropertyBag& b) {
                for (const SSortOrder& order : sort_) {
                    const Property x = Answer(a, order.ulPropTag, unicodeAllowed_, true);
                    const Property y = Answer(b, order.ulPropTag, unicodeAllowed_, true);
                    int comparison = CompareValues(&x, &y);
                    if (order.ulOrder == TABLE_SORT_DESCEND)
                        comparison = -comparison;
                    if (comparison != 0)
                        return comparison < 0;
                }
                return false;
            });
        }
        return rows;
    }

    // Adds the interface name, so QueryRows reaches the state as IMAPITable::QueryRows. When the
    // result holds a value, that is the HRESULT the method must return.
    std::optional<HRESULT> Enter(const char* method) { return state_->Enter(std::string("IMAPITable::") + method); }

    std::shared_ptr<ProfileState> state_;
    std::string name_;
    RowSource rows_;
    std::vector<ULONG> columns_;
    bool unicodeAllowed_;
    std::optional<OwnedRestriction> restriction_;
    std::vector<SSortOrder> sort_;
    LONG position_ = 0;
};

// The class reaches the property behind the bytes through commit_ alone. position_ is kept no
// greater than bytes_.size(), which Read relies on when it subtracts the two, and dirty_ marks
// writes not yet handed over.
class PropertyStream : public platform::SingleInterfaceObject<IStream, IID_IStream> {
public:
    PropertyStream(std::shared_ptr<ProfileState> state, std::string bytes, bool writable,
                   std::function<void(const std::string&)> commit)
        : state_(std::move(state)), bytes_(std::move(bytes)), writable_(writable),
          commit_(std::move(commit)) {}

    // Released without Commit: what was written still lands, as the callers
    // that only Write and Release expect.
    ~PropertyStream() override {
        // Commit clears dirty_, so bytes already committed are not handed over a second time.
        if (dirty_ && commit_)
            commit_(bytes_);
    }

    // Returns S_OK even when fewer bytes than asked are left, so callers must look at the count:
    // with 10 bytes and the cursor at 8, a read of 5 gives 2 and the next one gives 0.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (auto failed = state_->Enter("IStream::Read"))
            return *failed;
        if (read)
            *read = 0;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER_MAPI;
        ULONG count = static_cast<ULONG>(std::min<size_t>(size, bytes_.size() - position_));
        // A non-zero streamReadLimit shortens each read, so a caller has to loop until it gets 0
        // bytes.
        if (state_->streamReadLimit)
            count = std::min(count, state_->streamReadLimit);
        if (count)
            std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        if (read)
            *read = count;
        return S_OK;
    }

    // Overwrites from the cursor and grows the buffer as needed, without cutting off what lies
    // beyond: XY written at position 1 of abcd gives aXYd.
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
        if (auto failed = state_->Enter("IStream::Write"))
            return *failed;
        if (written)
            *written = 0;
        if (!writable_)
            return STG_E_ACCESSDENIED;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER_MAPI;
        if (bytes_.size() < position_ + size)
            bytes_.resize(position_ + size);
        if (size)
            std::memcpy(bytes_.data() + position_, buffer, size);
        position_ += size;
        dirty_ = true;
        if (written)
            *written = size;
        return S_OK;
    }

    // Calls back when something was written since the last commit, and otherwise succeeds without
    // doing so. The flags are ignored.
    HRESULT Commit(DWORD) override {
        if (auto failed = state_->Enter("IStream::Commit"))
            return *failed;
        if (dirty_ && commit_)
            commit_(bytes_);
        dirty_ = false;
        return S_OK;
    }

    // A target before the start is refused and leaves the cursor alone. Past the end, a writable
    // stream is extended with zero bytes and a read-only one stops at its end: for 10 bytes and
    // target 15 the position becomes 15 or 10. newPosition reports that final value.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        if (auto failed = state_->Enter("IStream::Seek"))
            return *failed;
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<LONGLONG>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<LONGLONG>(bytes_.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION_MAPI;
        const LONGLONG target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION_MAPI;
        position_ = static_cast<size_t>(target);
        if (position_ > bytes_.size() && writable_)
            bytes_.resize(position_);
        position_ = std::min(position_, bytes_.size());
        if (newPosition)
            newPosition->QuadPart = position_;
        return S_OK;
    }

private:
    static constexpr HRESULT STG_E_INVALIDPOINTER_MAPI = static_cast<HRESULT>(0x80030009);
    static constexpr HRESULT STG_E_INVALIDFUNCTION_MAPI = static_cast<HRESULT>(0x80030001);

    std::shared_ptr<ProfileState> state_;
    std::string bytes_;
    size_t position_ = 0;
    bool writable_;
    bool dirty_ = false;
    std::function<void(const std::string&)> commit_;
};

} // namespace

// The table starts at row 0, unrestricted and in source order.
LPMAPITABLE NewTable(std::shared_ptr<ProfileState> state, std::string name, RowSource rows,
                     std::vector<ULONG> defaultColumns, bool unicodeAllowed) {
    return new TableObject(std::move(state), std::move(name), std::move(rows),
                           std::move(defaultColumns), unicodeAllowed);
}

// Turns 8-bit string tags, single and multi-valued, into their Unicode kind when the caller asked
// for MAPI_UNICODE and Unicode is allowed; otherwise the tags pass unchanged. Just the type half
// of a tag changes: 0x3001001E becomes 0x3001001F.
std::vector<ULONG> DefaultColumns(std::vector<ULONG> columns, ULONG flags, bool unicodeAllowed) {
    if (!(flags & MAPI_UNICODE) || !unicodeAllowed)
        return columns;
    for (ULONG& column : columns) {
        if (PROP_TYPE(column) == PT_STRING8)
            column = CHANGE_PROP_TYPE(column, PT_UNICODE);
        else if (PROP_TYPE(column) == PT_MV_STRING8)
            column = CHANGE_PROP_TYPE(column, PT_MV_UNICODE);
    }
    return columns;
}

// The commit callback may be empty; writes then stay in the stream's own buffer.
IStream* NewPropertyStream(std::shared_ptr<ProfileState> state, std::string bytes, bool writable,
                           std::function<void(const std::string&)> commit) {
    return new PropertyStream(std::move(state), std::move(bytes), writable, std::move(commit));
}

} // namespace platform::mapi
