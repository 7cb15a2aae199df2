#pragma once

// A POSIX file descriptor owned for one scope, and the read and write loops
// that retry what a signal interrupted or the kernel cut short.

#include <sys/types.h>

#include <cstddef>

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor() { Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Get() const { return descriptor_; }
    // False when the close failed: written data may not have reached the file.
    bool Close();
    int Release();

private:
    int descriptor_ = -1;
};

// Answers how many bytes were written before a failure.
std::size_t WriteFully(int descriptor, const void* data, std::size_t size);

// Reads until the buffer is full or the file ends: the bytes read, -1 on an error.
ssize_t ReadFully(int descriptor, void* buffer, std::size_t size);
