#include "kessaro_adapter/filedao/cypher.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tvn::dao {

namespace {

unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

std::string paddingFor(std::uint32_t contentLength, std::uint32_t chunkSize) {
    return std::string(chunkSize - contentLength % chunkSize, '$');
}

// Deciphers the header chunk and reads the content length it announces.
std::uint32_t announcedLength(const ICypher& cypher, const std::string& envelope) {
    const std::uint32_t chunkSize = cypher.getChunkSize();
    if (envelope.size() < chunkSize)
        throw std::invalid_argument("");
    std::string header = envelope.substr(0, chunkSize);
    cypher.getDecryptFilter()(bytesOf(header), chunkSize);

    // The header must read as digits, a blank, then anything but a line break.
    const size_t digitsEnd = header.find_first_not_of("0123456789");
    if (digitsEnd == 0 || digitsEnd == std::string::npos || header[digitsEnd] != ' ') {
        throw std::invalid_argument("");
    }
    if (header.find_first_of("\r\n", digitsEnd) != std::string::npos) {
        throw std::invalid_argument("");
    }
    std::uint32_t length = 0;
    const auto [end, error] = std::from_chars(header.data(), header.data() + digitsEnd, length);
    if (error != std::errc() || end != header.data() + digitsEnd)
        throw std::invalid_argument("");
    return length;
}

} // namespace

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
    const auto contentLength = static_cast<std::uint32_t>(content.size());
    std::string header = std::to_string(contentLength) + " ";
    if (header.size() < chunkSize)
        header.resize(chunkSize, '$');

    std::string envelope = header + paddingFor(contentLength, chunkSize) + content;
    const ChunkFilter crypt = cypher.getCryptFilter();
    for (size_t offset = 0; offset < envelope.size(); offset += chunkSize) {
        crypt(bytesOf(envelope) + offset, chunkSize);
    }
    return envelope;
}

std::string decipherEnvelope(const ICypher& cypher, const std::string& envelope) {
    const std::uint32_t chunkSize = cypher.getChunkSize();
    std::uint32_t contentLength = 0;
    try {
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
    const size_t paddingLength = chunkSize - contentLength % chunkSize;
    rest.erase(0, std::min(rest.size(), paddingLength));
    if (rest.size() > contentLength)
        rest.resize(contentLength);
    return rest;
}

} // namespace tvn::dao
