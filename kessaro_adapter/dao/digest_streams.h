#pragma once

#include "kessaro_adapter/dao/data_streams.h"

namespace tvn::dao {

// Digests what passes through to the inner stream. Asking for the digest starts a fresh
// one: a second call without writes gives the digest of nothing.
class DigestOutputStream : public IOutputStream {
public:
    enum class Kind { Sha256, Md5 };
    DigestOutputStream(std::shared_ptr<IOutputStream> inner, Kind kind);
    ~DigestOutputStream() override;
    DigestOutputStream(const DigestOutputStream&) = delete;
    DigestOutputStream& operator=(const DigestOutputStream&) = delete;
    // What the inner stream takes; only those bytes are digested.
    std::streamsize write(const char* data, std::streamsize count) override;
    // Closes the inner stream (a file takes its place only then).
    void close() override { inner->close(); }

protected:
    // Lower-case hexadecimal.
    std::string finishDigest();

private:
    void startDigest();

    std::shared_ptr<IOutputStream> inner;
    Kind kind;
    void* context;
};

class ShaOutputStream : public DigestOutputStream {
public:
    explicit ShaOutputStream(std::shared_ptr<IOutputStream> inner)
        : DigestOutputStream(std::move(inner), Kind::Sha256) {}
    std::string getSha() override { return finishDigest(); }
};

class Md5OutputStream : public DigestOutputStream {
public:
    explicit Md5OutputStream(std::shared_ptr<IOutputStream> inner)
        : DigestOutputStream(std::move(inner), Kind::Md5) {}
    std::string getMd5() override { return finishDigest(); }
};

} // namespace tvn::dao
