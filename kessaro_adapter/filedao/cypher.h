#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kessaro_adapter/filedao/chunk_cipher.h"

namespace tvn::dao {

// Transforms one chunk in place.
using ChunkFilter = std::function<void(unsigned char* bytes, std::uint32_t size)>;

// A cipher handed to the data-access streams as a pair of chunk filters.
class ICypher {
public:
    virtual ~ICypher() = default;
    virtual std::uint32_t getChunkSize() const = 0;
    virtual ChunkFilter getCryptFilter() const = 0;
    virtual ChunkFilter getDecryptFilter() const = 0;
};

class Cypher : public ICypher {
public:
    Cypher(ChunkFilter cryptFilter, ChunkFilter decryptFilter, std::uint32_t chunkSize);

    std::uint32_t getChunkSize() const override;
    ChunkFilter getCryptFilter() const override;
    ChunkFilter getDecryptFilter() const override;

private:
    ChunkFilter cryptFilter;
    ChunkFilter decryptFilter;
    std::uint32_t chunkSize;
};

// The content cypher over an algorithm: its in-place crypt and decrypt, which keep the
// algorithm alive, and its chunk size.
std::shared_ptr<Cypher>
makeCypher(const std::shared_ptr<encrypt::IChunkCryptoAlgorithm>& algorithm);

// The plain header chunk and padding that open the envelope of contentLength bytes: the
// length in decimal, a blank, "$" up to the chunk size, then chunkSize - (length mod
// chunkSize) "$". Lengths are 64-bit; those below 4 GiB read as they always did. Throws
// std::invalid_argument when the length's digits do not fit in one chunk.
std::string envelopeLead(std::uint32_t chunkSize, std::uint64_t contentLength);
std::uint32_t envelopePaddingLength(std::uint32_t chunkSize, std::uint64_t contentLength);
// The content length that a deciphered header chunk announces; throws
// std::invalid_argument unless it reads as digits, a blank, then anything but a line break.
std::uint64_t readEnvelopeHeader(const std::string& plainHeader);

// The stored, ciphered form of content (kept by files, catalogue texts and the online
// password), built in memory. With C the chunk size and N the content length, the plain
// form is a header chunk (N in decimal, a blank, "$" up to C), C - (N mod C) "$" of
// padding, then the content; every chunk is ciphered on its own. Its length is always
// C * (N / C + 2).
std::string encipherEnvelope(const ICypher& cypher, const std::string& content);

// The content back. A header that does not decipher to digits and a blank (a wrong key, a
// foreign or empty text) or a text shorter than its header announces throws
// std::invalid_argument "Bad Cypher"; a tail that is not a
// whole chunk throws the algorithm's chunk-size error.
std::string decipherEnvelope(const ICypher& cypher, const std::string& envelope);

} // namespace tvn::dao
