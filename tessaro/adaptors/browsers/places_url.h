#pragma once

// The values Firefox derives from a URL and gives every row, computed the
// way Firefox computes them, since no trigger of Firefox runs while this
// program writes.

#include <cstdint>
#include <string>

namespace tvnDB {

// moz_places.url_hash: a 32-bit hash of the URL's first 1500 bytes, with the
// low 16 bits of the hash of its scheme above it.
std::int64_t PlacesUrlHash(const std::string& url);

// A new row guid: 12 characters of the URL-safe base64 alphabet.
std::string NewPlacesGuid();

// The moz_origins key of a URL: "https://" and "example.org".
struct PlacesOrigin {
    std::string prefix;
    std::string host;
};
PlacesOrigin OriginOf(const std::string& url);

} // namespace tvnDB
