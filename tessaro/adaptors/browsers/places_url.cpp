/*
 * Derives a URL's hash and origin key by scanning its text, and draws random row guids. The hash
 * and the origin both split at the first colon, and nothing is kept between calls. A row stores
 * these values beside the URL itself, so they must be computed from exactly the text that is
 * stored.
 */
#include "tessaro/adaptors/browsers/places_url.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace tvnDB {
namespace {

constexpr std::uint32_t kGoldenRatio = 0x9E3779B9u;
constexpr std::size_t kHashedBytes = 1500;

std::uint32_t HashBytes(const std::string& text, std::size_t length) {
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint32_t rotated = (hash << 5) | (hash >> 27);
        hash = kGoldenRatio * (rotated ^ static_cast<unsigned char>(text[i]));
    }
    return hash;
}

} // namespace

std::int64_t PlacesUrlHash(const std::string& url) {
    const std::uint32_t hash = HashBytes(url, std::min(url.size(), kHashedBytes));
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return hash;
    const std::uint64_t prefix = HashBytes(url, colon) & 0xFFFFu;
    // The prefix takes 16 bits and the hash 32, so the sum stays below 2^48 and the cast keeps it
    // positive.
    return static_cast<std::int64_t>((prefix << 32) + hash);
}

std::string NewPlacesGuid() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, 63);
    std::string guid(12, 'A');
    for (char& c : guid)
        c = alphabet[pick(random)];
    return guid;
}

PlacesOrigin OriginOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    PlacesOrigin origin;
    // Addresses without an authority ("about:blank") have a prefix alone.
    if (url.compare(colon, 3, "://") != 0) {
        origin.prefix = url.substr(0, colon + 1);
        return origin;
    }
    const std::size_t hostStart = colon + 3;
    origin.prefix = url.substr(0, hostStart);
    std::string authority = url.substr(hostStart, url.find_first_of("/?#", hostStart) - hostStart);
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    origin.host = authority;
    return origin;
}

} // namespace tvnDB
