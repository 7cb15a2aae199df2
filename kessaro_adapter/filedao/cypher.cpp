/*
 * Wraps content in an envelope of whole chunks and takes it out again. Enciphering builds the
 * plain lead, appends the content and runs the crypt filter over each chunk in place. Deciphering
 * reads the length from the first chunk, deciphers the rest, then uses that length to drop the
 * padding and check that the content is complete. Both directions compute the padding with
 * envelopePaddingLength, so they have to agree on the chunk size.
 */
#include "kessaro_adapter/filedao/cypher.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tvn::dao {

namespace {

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// Deciphers the header chunk and reads the content length it announces.
std::uint64_t announcedLength(const ICypher& cypher, const std::string& envelope) {
    const std::uint32_t chunkSize = cypher.getChunkSize();
    // The text of this error is never seen: decipherEnvelope turns it into "Bad Cypher".
    if (envelope.size() < chunkSize)
        throw std::invalid_argument("");
    std::string header = envelope.substr(0, chunkSize);
    cypher.getDecryptFilter()(bytesOf(header), chunkSize);
    return readEnvelopeHeader(header);
}

} // namespace

// Ranges from 1 to chunkSize and is never 0: with chunks of 16, a length of 17 gives 15, while 16
// or 0 gives 16. chunkSize must not be 0.
std::uint32_t envelopePaddingLength(std::uint32_t chunkSize, std::uint64_t contentLength) {
    return chunkSize - static_cast<std::uint32_t>(contentLength % chunkSize);
}

std::string envelopeLead(std::uint32_t chunkSize, std::uint64_t contentLength) {
    std::string header = std::to_string(contentLength) + " ";
    // The blank needs room too, so a 16-byte chunk holds at most 15 digits.
    if (header.size() > chunkSize)
        throw std::invalid_argument("Content too long for its envelope");
    header.resize(chunkSize, '$');
    return header + std::string(envelopePaddingLength(chunkSize, contentLength), '$');
}

std::uint64_t readEnvelopeHeader(const std::string& plainHeader) {
    const size_t digitsEnd = plainHeader.find_first_not_of("0123456789");
    if (digitsEnd == 0 || digitsEnd == std::string::npos || plainHeader[digitsEnd] != ' ')
        throw std::invalid_argument("Bad envelope header");
    if (plainHeader.find_first_of("\r\n", digitsEnd) != std::string::npos)
        throw std::invalid_argument("Bad envelope header");
    std::uint64_t length = 0;
    const char* digitsStop = plainHeader.data() + digitsEnd;
    const auto [end, error] = std::from_chars(plainHeader.data(), digitsStop, length);
    // from_chars reports a number beyond 64 bits as an error instead of wrapping it.
    if (error != std::errc() || end != digitsStop)
        throw std::invalid_argument("Bad envelope header");
    return length;
}

Cypher::Cypher(ChunkFilter cryptFilter, ChunkFilter decryptFilter, std::uint32_t chunkSize)
    : cryptFilter(std::move(cryptFilter)), decryptFilter(std::move(decryptFilter)),
      chunkSize(chunkSize) {}

std::uint32_t Cypher::getChunkSize() const {
    return chunkSize;
}

ChunkFilter Cypher::getCryptFilter() const {
    return cryptFilter;
}

ChunkFilter Cypher::getDecryptFilter() const {
    return decryptFilter;
}

std::shared_ptr<Cypher>
makeCypher(const std::shared_ptr<encrypt::IChunkCryptoAlgorithm>& algorithm) {
    return std::make_shared<Cypher>(
        [algorithm](unsigned char* bytes, std::uint32_t size) { algorithm->crypt(bytes, size); },
        [algorithm](unsigned char* bytes, std::uint32_t size) { algorithm->decrypt(bytes, size); },
        algorithm->getChunkSize());
}

std::string encipherEnvelope(const ICypher& cypher, const std::string& content) {
    const std::uint32_t chunkSize = cypher.getChunkSize();
    // Lead and content add up to whole chunks, so the loop stays within the string: 17 bytes give
    // 16 + 15 + 17 = 48.
    std::string envelope = envelopeLead(chunkSize, content.size()) + content;
    const ChunkFilter crypt = cypher.getCryptFilter();
    for (size_t offset = 0; offset < envelope.size(); offset += chunkSize) {
        crypt(bytesOf(envelope) + offset, chunkSize);
    }
    return envelope;
}

std::string decipherEnvelope(const ICypher& cypher, const std::string& envelope) {
    const std::uint32_t chunkSize = cypher.getChunkSize();
    std::uint64_t contentLength = 0;
    try {
        // Success also means that the envelope holds at least one chunk, which the substr below
        // relies on.
        contentLength = announcedLength(cypher, envelope);
    } catch (...) {
        throw std::invalid_argument("Bad Cypher");
    }
    // Padding and content share chunks, so the rest is deciphered whole before the
    // padding is dropped.
    std::string rest = envelope.substr(chunkSize);
    const ChunkFilter decrypt = cypher.getDecryptFilter();
    for (size_t offset = 0; offset < rest.size(); offset += chunkSize) {
        // A short tail reaches the algorithm as it is and is refused there.
        const auto size =
            static_cast<std::uint32_t>(std::min<size_t>(chunkSize, rest.size() - offset));
        decrypt(bytesOf(rest) + offset, size);
    }
    const size_t paddingLength = envelopePaddingLength(chunkSize, contentLength);
    // Subtracting only after the first test keeps the unsigned sizes from wrapping. A 40-byte
    // content cut to 48 stored bytes leaves 32 after the header; less 8 of padding that is 24,
    // below 40, so it is refused.
    if (rest.size() < paddingLength || rest.size() - paddingLength < contentLength)
        throw std::invalid_argument("Bad Cypher");
    rest.erase(0, paddingLength);
    if (rest.size() > contentLength)
        rest.resize(contentLength);
    return rest;
}

} // namespace tvn::dao
