#pragma once

#include <vector>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/filedao/cypher.h"

namespace tvn::dao {

// Transforms its inner stream's bytes chunk by chunk (a chunk cipher). The inner stream
// is read in whole chunks; only its last chunk may be short.
class FilteredInputStream : public IInputStream {
public:
    // Throws std::runtime_error "FilteredInputStream Bad memory allocation".
    FilteredInputStream(std::shared_ptr<IInputStream> inner, std::uint32_t chunkSize,
                        ChunkFilter filter);
    // -1 for a count below 1, a null buffer or the end of the content.
    std::streamsize read(char* buffer, std::streamsize count) override;
    // The inner stream's size.
    std::uint64_t getSize() override;
    virtual void close() {}

private:
    // Whole chunks from the inner stream, as many as fit in the scratch area.
    std::size_t readChunks(std::vector<char>& scratch);
    void transform(char* bytes, std::size_t size);
    void append(const char* bytes, std::size_t size);

    std::shared_ptr<IInputStream> inner;
    std::uint32_t chunkSize;
    ChunkFilter filter;
    std::vector<char> buffer;
    std::size_t buffered = 0;
    bool ended = false;
};

// Transforms complete chunks and forwards them at once; less than one chunk is held back
// until more bytes come or the stream is closed.
class FilteredOutputStream : public IOutputStream {
public:
    FilteredOutputStream(std::shared_ptr<IOutputStream> inner, std::uint32_t chunkSize,
                         ChunkFilter filter);
    std::streamsize write(const char* data, std::streamsize count) override;
    std::string getSha() override { return inner->getSha(); }
    std::string getMd5() override { return inner->getMd5(); }
    // Transforms and forwards a short tail, then closes the inner stream (a file takes its
    // place only then). A chunk cipher refuses the short tail.
    void close() override;

protected:
    std::uint32_t getChunkSize() const { return chunkSize; }

private:
    void forward(const char* data, std::size_t size);

    std::shared_ptr<IOutputStream> inner;
    std::uint32_t chunkSize;
    ChunkFilter filter;
    std::vector<char> pending;
};

} // namespace tvn::dao

// A filtered input stream that announces the content length its creator read (the
// envelope's header) instead of the inner stream's size. Once that length is set, reads
// end exactly there, and an inner stream that ends before it throws std::runtime_error
// "Stored content shorter than announced": damaged content never reads as complete.
class SizedFilteredInputStream : public tvn::dao::FilteredInputStream {
public:
    using FilteredInputStream::FilteredInputStream;
    std::streamsize read(char* buffer, std::streamsize count) override;
    std::uint64_t getSize() override { return size; }
    void setSize(std::uint64_t announced) {
        size = announced;
        remaining = announced;
        sized = true;
    }

private:
    std::uint64_t size = 0;
    std::uint64_t remaining = 0;
    bool sized = false;
};
