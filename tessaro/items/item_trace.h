#pragma once

// The IN and OUT lines every item operation writes around itself, and the
// difference lines of comparisons. Private to the item library.

#include "tessaro/toolbox/trace_log.h"

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tvnItem {

// Trace levels of the item operations.
inline constexpr int kItemDetailLevel = 40;
inline constexpr int kItemInfoLevel = 20;

// Writes "<name> IN" now and "<name> OUT" when the scope ends.
class TraceCall {
public:
    TraceCall(int level, std::u16string_view name) : level_(level), name_(name) {
        TraceWrite(level_, u"%s IN", name_);
    }
    ~TraceCall() { TraceWrite(level_, u"%s OUT", name_); }
    TraceCall(const TraceCall&) = delete;
    TraceCall& operator=(const TraceCall&) = delete;

private:
    int level_;
    std::u16string_view name_;
};

} // namespace tvnItem

namespace tvnItem {

// The body of every plain setter and copying getter: the traced store or copy.
template <class T, class V> int StoreField(std::u16string_view name, T& field, V&& value) {
    TraceCall trace(kItemDetailLevel, name);
    field = std::forward<V>(value);
    return 0;
}

template <class T> int CopyField(std::u16string_view name, const T& field, T& out) {
    TraceCall trace(kItemDetailLevel, name);
    out = field;
    return 0;
}

// One check of a comparison: traces a difference with both values.
template <class T> bool SameField(std::u16string_view what, const T& mine, const T& theirs) {
    if (mine == theirs)
        return true;
    if constexpr (std::is_convertible_v<const T&, std::u16string_view>)
        TraceWrite(kItemInfoLevel, u"%s <%s> != <%s>", what, std::u16string_view(mine),
                   std::u16string_view(theirs));
    else if constexpr (std::is_floating_point_v<T>)
        TraceWrite(kItemInfoLevel, u"%s %f != %f", what, mine, theirs);
    else
        TraceWrite(kItemInfoLevel, u"%s %I64d != %I64d", what, static_cast<std::int64_t>(mine),
                   static_cast<std::int64_t>(theirs));
    return false;
}

// The same for a message text, which the trace never shows: lengths only.
inline bool SameMaskedText(std::u16string_view what, const std::u16string& mine,
                           const std::u16string& theirs) {
    if (mine == theirs)
        return true;
    TraceWrite(kItemInfoLevel, u"%s (%d != %d characters)", what, mine.size(), theirs.size());
    return false;
}

} // namespace tvnItem
