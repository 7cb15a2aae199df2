#pragma once

// Private to the places source: the conversions of ids and texts every part
// of it uses, and its transactions.

#include "tessaro/adaptors/browsers/places_db.h"
#include "tessaro/toolbox/conversions.h"

#include <cstdlib>

namespace tvnDB {

// A text that is not a number is 0, which names no row.
inline std::int32_t PlacesIdNumber(const std::u16string& id) {
    std::string narrow;
    WStringToUtf8(id, narrow);
    return std::atoi(narrow.c_str());
}

inline std::u16string PlacesIdText(std::int64_t id) {
    std::u16string wide;
    Utf8ToWString(std::to_string(id), wide);
    return wide;
}

inline std::string PlacesUtf8(const std::u16string& text) {
    std::string narrow;
    WStringToUtf8(text, narrow);
    return narrow;
}

inline std::u16string PlacesUtf16(const std::string& text) {
    std::u16string wide;
    Utf8ToWString(text, wide);
    return wide;
}

inline int WithPlacesHighBit(int result) {
    return result == 0 ? 0 : result | kPlacesHighBit;
}

// One change, one transaction. The outermost operation begins it (waiting
// for Firefox's lock only as long as the busy bound) and commits it on
// success or rolls it back; nested operations join it.
class PlacesTransaction {
public:
    explicit PlacesTransaction(CFirefoxDBv3& source);
    ~PlacesTransaction();
    PlacesTransaction(const PlacesTransaction&) = delete;
    PlacesTransaction& operator=(const PlacesTransaction&) = delete;

    // The result of beginning; the operation stops when it is not 0.
    int result() const { return begin_; }
    // Commits when outcome is 0, rolls back otherwise; the outcome, or the
    // commit's failure.
    int Finish(int outcome);

private:
    CFirefoxDBv3& source_;
    bool outermost_ = false;
    bool finished_ = false;
    int begin_ = 0;
};

} // namespace tvnDB
