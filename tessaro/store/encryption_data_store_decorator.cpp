/*
 * Wraps an inner stream so that chunks are enciphered on the way in and deciphered on the way out.
 * Each chunk is enciphered on its own and no position is kept here, so rewinding, sizes, names and
 * the commit are left to the inner stream.
 */
#include "tessaro/store/encryption_data_store_decorator.h"

#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include <algorithm>
#include <vector>

namespace tvnDB {

namespace {
constexpr DWORD trailerSize = 4;
}

CEncryptionDataStoreDecorator::CEncryptionDataStoreDecorator(tvnFeature::ICryptoEngine& engine,
                                                             std::unique_ptr<IDataStore> inner)
    : engine_(engine), inner_(std::move(inner)) {}

int CEncryptionDataStoreDecorator::WriteDataChunk(const unsigned char* buffer, DWORD& length) {
    DWORD cipherLength = 0;
    // A null output only asks the engine for the enciphered length; the second call fills a buffer
    // of that size.
    int result = engine_.Encode(buffer, length, nullptr, cipherLength);
    if (result != 0)
        return result;
    std::vector<unsigned char> cipher(cipherLength);
    result = engine_.Encode(buffer, length, cipher.data(), cipherLength);
    if (result != 0)
        return result;
    // The caller now sees stored bytes, so CopyTo's running total grows by 1048580 for a full
    // chunk.
    length = cipherLength;
    return inner_->WriteDataChunk(cipher.data(), length);
}

int CEncryptionDataStoreDecorator::ReadDataChunk(unsigned char* buffer, DWORD& length) {
    if (!buffer)
        return StoreNoBuffer;
    // A full chunk asks for 1048580 bytes, which fits CopyTo's buffer of 1048581.
    DWORD cipherLength = length + trailerSize;
    const int result = inner_->ReadDataChunk(buffer, cipherLength);
    if (result != 0)
        return result;
    std::vector<unsigned char> clear(cipherLength);
    DWORD clearLength = 0;
    const int decoded = engine_.Decode(buffer, cipherLength, clear.data(), clearLength);
    // A chunk of a length no writer produces deciphers to nothing.
    if (decoded == CryptoBadInput)
        clearLength = 0;
    else if (decoded != 0)
        return decoded;
    // Keeps the copy within the room the caller named, whatever length the engine reports.
    clearLength = std::min(clearLength, length);
    std::copy_n(clear.begin(), clearLength, buffer);
    length = clearLength;
    return 0;
}

int CEncryptionDataStoreDecorator::Rewind() {
    return inner_->Rewind();
}

bool CEncryptionDataStoreDecorator::hasMoreData() {
    return inner_->hasMoreData();
}

int CEncryptionDataStoreDecorator::GetSize(DWORD& size) {
    return inner_->GetSize(size);
}

// Gives the stored size, not the clear one: 3 MiB + 5 clear bytes written by CopyTo report as 3
// MiB + 32.
int CEncryptionDataStoreDecorator::GetSize(ULONGLONG& size) {
    return inner_->GetSize(size);
}

std::string CEncryptionDataStoreDecorator::GetName() {
    return inner_->GetName();
}

void CEncryptionDataStoreDecorator::SetName(const std::string& name) {
    inner_->SetName(name);
}

int CEncryptionDataStoreDecorator::Commit() {
    return inner_->Commit();
}

} // namespace tvnDB
