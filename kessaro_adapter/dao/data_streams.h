#pragma once

#include <cstdint>
#include <ios>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class ReplacingFile;
}

// Content moves between drivers as byte streams.
namespace tvn::dao {

class IInputStream {
public:
    virtual ~IInputStream() = default;
    // The count delivered, or -1 at the end of the content.
    virtual std::streamsize read(char* buffer, std::streamsize count) = 0;
    // The length of the content, announced to the output side. 64-bit: files above 4 GiB
    // are ordinary.
    virtual std::uint64_t getSize() = 0;
};

class IOutputStream {
public:
    virtual ~IOutputStream() = default;
    // The count taken.
    virtual std::streamsize write(const char* data, std::streamsize count) = 0;
    // Refuses further writes (a stopped transfer).
    virtual void interrupt() {}
    virtual std::string getSha() { return {}; }
    virtual std::string getMd5() { return {}; }
    // Ends the content; for a file, only now does it take the place of the old one.
    virtual void close() {}
};

} // namespace tvn::dao

namespace tvn::diskfiledao {

// Reads a file, opened at the first read; a file that cannot be opened fails the read.
class InputDiskFileStream : public dao::IInputStream {
public:
    explicit InputDiskFileStream(std::u16string path);
    ~InputDiskFileStream() override;
    InputDiskFileStream(const InputDiskFileStream&) = delete;
    InputDiskFileStream& operator=(const InputDiskFileStream&) = delete;
    std::streamsize read(char* buffer, std::streamsize count) override;
    // The size on disk.
    std::uint64_t getSize() override;

private:
    std::u16string path;
    int descriptor = -1;
};

// Writes a file through a temporary file in its folder that replaces the old one only at
// close: a failed, stopped or abandoned write leaves the old content as it was.
class OutputDiskFileStream : public dao::IOutputStream {
public:
    explicit OutputDiskFileStream(std::u16string path);
    ~OutputDiskFileStream() override;
    OutputDiskFileStream(const OutputDiskFileStream&) = delete;
    OutputDiskFileStream& operator=(const OutputDiskFileStream&) = delete;
    // Throws FileException: code 4 once interrupted, else the code of the failure.
    std::streamsize write(const char* data, std::streamsize count) override;
    void interrupt() override;
    // SHA-256 of the bytes written, so a copy can be checked against what reached the disk.
    std::string getSha() override;
    void close() override;

private:
    void open();
    bool isStopped() const;

    std::u16string path;
    std::unique_ptr<platform::ReplacingFile> file;
    std::shared_ptr<void> digest;
    mutable std::mutex lock;
    bool stopped = false;
};

} // namespace tvn::diskfiledao
