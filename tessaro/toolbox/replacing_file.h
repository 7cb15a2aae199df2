#pragma once

// A file written beside its target under a temporary name that takes the
// target's place only once it is complete: a failed, stopped or cut-short
// write never leaves a truncated target, and an existing target stays as it
// was until then.

#include "tessaro/toolbox/file_descriptor.h"

#include <cstddef>
#include <filesystem>

class ReplacingFile {
public:
    // Creates the temporary file in the target's folder (the folder of the
    // file a link names). An existing target lends it its permissions, a new
    // one gets the usual ones (umask applied); one the caller may not write
    // gives no file.
    explicit ReplacingFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the temporary file could not be created.
    bool valid() const { return file_.IsOpen(); }

    // Answers how many bytes were written; fewer than `size` on a failure.
    std::size_t Write(const char* data, std::size_t size);

    enum class Outcome {
        Done,
        NotWritten, // the data did not reach the disk
        NotPlaced,  // the target could not be replaced (a folder, say)
    };
    // Flushes the file to disk, closes it and renames it onto the target.
    Outcome Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    FileDescriptor file_;
    bool committed_ = false;
};
