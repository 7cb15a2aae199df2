#pragma once

#include "kessaro_adapter/dao/data_streams.h"

namespace tvn::dao {

// Reads a string the caller keeps alive. Ends with 0, never -1.
class MemoryInputStream : public IInputStream {
public:
    explicit MemoryInputStream(const std::string* source) : source(source) {}
    std::streamsize read(char* buffer, std::streamsize count) override;
    // The bytes not read yet.
    std::uint64_t getSize() override;

private:
    const std::string* source;
    std::size_t position = 0;
};

// Appends to a string the caller keeps alive and reads afterwards.
class MemoryOutputStream : public IOutputStream {
public:
    explicit MemoryOutputStream(std::string* target) : target(target) {}
    std::streamsize write(const char* data, std::streamsize count) override;
    std::string* getTarget() const { return target; }

private:
    std::string* target;
};

} // namespace tvn::dao

// Innermost sinks where only a digest, or nothing at all, is wanted.
class NullOutputDiskFileStream : public tvn::dao::IOutputStream {
public:
    std::streamsize write(const char*, std::streamsize count) override { return count; }
};

class DummyMd5Consumer : public tvn::dao::IOutputStream {
public:
    std::streamsize write(const char*, std::streamsize count) override { return count; }
};
