#pragma once

// The byte stream that blob contents move through between files, memory and
// the blob deposit. A stream is read and written in chunks, rewound and asked
// for its size; `CopyTo` copies one stream into another in 1 MiB chunks.

#include "platform/win32/types.h"

#include <string>

class IProgress;

namespace tvnDB {

// Result codes of the streams.
constexpr int StoreWriteFailed = 19;
constexpr int StoreReadFailed = 20;
constexpr int StoreNoBuffer = 21;
constexpr int StoreAccessDenied = 0x20100E0;
constexpr int StoreOpenFailed = 0x2000012;
constexpr int StoreCopyStopped = 0x1006A;

// Clear bytes per chunk of a copy; a copy buffer holds 5 bytes more, so that
// an enciphering stream may read a whole enciphered chunk into it.
constexpr DWORD DataChunkSize = 1048576;
constexpr DWORD DataChunkBufferSize = DataChunkSize + 5;

class IDataStore {
public:
    virtual ~IDataStore() = default;

    // `length` holds the room of the buffer and becomes the bytes read.
    virtual int ReadDataChunk(unsigned char* buffer, DWORD& length) = 0;
    // `length` holds the bytes to write and becomes the bytes written.
    virtual int WriteDataChunk(const unsigned char* buffer, DWORD& length) = 0;
    virtual int Rewind() = 0;
    virtual bool hasMoreData() = 0;
    virtual int GetSize(DWORD& size) = 0;
    virtual int GetSize(ULONGLONG& size) = 0;
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& name) = 0;
    // Puts what was written in place. A file stream keeps its new content
    // aside until then, so that a failed, stopped or killed copy never
    // leaves a half-written file; streams that write in place answer 0.
    virtual int Commit() { return 0; }

    // Copies this stream from its start into the target from the target's
    // start; a limit of 0 copies everything. Reports one step per chunk and
    // stops with StoreCopyStopped after the chunk during which the user
    // pressed Stop. A complete copy is committed into the target.
    int CopyTo(IDataStore& target, IProgress& progress, ULONGLONG limit);
};

} // namespace tvnDB
