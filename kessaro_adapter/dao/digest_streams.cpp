/*
 * Passes writes on to an inner stream and feeds the bytes it accepted to an OpenSSL digest
 * context. The constructor sets the context up, write updates it, and finishDigest reads the
 * result and sets it up again, so one object can digest several runs of bytes in turn.
 */
#include "kessaro_adapter/dao/digest_streams.h"

#include <new>
#include <stdexcept>

#include <openssl/evp.h>

#include "kessaro_adapter/tools/hex_and_digest.h"

namespace tvn::dao {

namespace {

EVP_MD_CTX* contextOf(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

} // namespace

DigestOutputStream::DigestOutputStream(std::shared_ptr<IOutputStream> inner, Kind kind)
    : inner(std::move(inner)), kind(kind), context(EVP_MD_CTX_new()) {
    if (context == nullptr)
        throw std::bad_alloc();
    startDigest();
}

DigestOutputStream::~DigestOutputStream() {
    EVP_MD_CTX_free(contextOf(context));
}

void DigestOutputStream::startDigest() {
    const EVP_MD* algorithm = kind == Kind::Sha256 ? EVP_sha256() : EVP_md5();
    if (EVP_DigestInit_ex(contextOf(context), algorithm, nullptr) != 1)
        throw std::runtime_error("Digest unavailable");
}

std::streamsize DigestOutputStream::write(const char* data, std::streamsize count) {
    // Only what the inner stream took: the writer hands the rest over again.
    const std::streamsize taken = inner->write(data, count);
    // A negative result must not reach the cast, which would turn it into a huge length.
    if (taken > 0)
        EVP_DigestUpdate(contextOf(context), data, static_cast<std::size_t>(taken));
    return taken;
}

std::string DigestOutputStream::finishDigest() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(contextOf(context), bytes, &length) != 1)
        throw std::runtime_error("Digest unavailable");
    // A finalised context takes no more data until it is initialised again.
    startDigest();
    // SHA-256 sets length to 32, so 64 hexadecimal digits are asked for.
    return tools::digestToHex(bytes, length * 2);
}

} // namespace tvn::dao
