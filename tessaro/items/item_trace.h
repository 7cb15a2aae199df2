#pragma once

// The IN and OUT lines every item operation writes around itself, and the
// difference lines of comparisons. Private to the item library.

#include "tessaro/toolbox/trace_log.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tvnItem {

// Trace levels of the item operations.
inline constexpr int kItemDetailLevel = 40;
inline constexpr int kItemInfoLevel = 20;

// An operation's name in the trace. A literal's length is known without counting it, so
// that a call with the trace off costs one comparison: items are made by the hundred
// thousand in a walk of a disk.
struct TraceName {
    template <std::size_t N>
    constexpr TraceName(const char16_t (&literal)[N]) : text(literal, N - 1) {}
    constexpr TraceName(std::u16string_view view) : text(view) {}
    std::u16string_view text;
};

// Writes "<name> IN" now and "<name> OUT" when the scope ends.
class TraceCall {
public:
    TraceCall(int level, TraceName name) : level_(level), name_(name.text) {
        if (trace_log_detail::Wanted(level_))
            TraceWrite(level_, u"%s IN", name_);
    }
    ~TraceCall() {
        if (trace_log_detail::Wanted(level_))
            TraceWrite(level_, u"%s OUT", name_);
    }
    TraceCall(const TraceCall&) = delete;
    TraceCall& operator=(const TraceCall&) = delete;

private:
    int level_;
    std::u16string_view name_;
};

} // namespace tvnItem

namespace tvnItem {

// The body of every plain setter and copying getter: the traced store or copy.
template <class T, class V> int StoreField(TraceName name, T& field, V&& value) {
    TraceCall trace(kItemDetailLevel, name);
    field = std::forward<V>(value);
    return 0;
}

template <class T> int CopyField(TraceName name, const T& field, T& out) {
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
