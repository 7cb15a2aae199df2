/*
 * Copies one stream into another chunk by chunk, reporting progress and ending early on a failure,
 * a cancel or the limit.
 */
#include "tessaro/store/data_store.h"

#include "tessaro/interfaces/progress.h"

#include <vector>

namespace tvnDB {

int IDataStore::CopyTo(IDataStore& target, IProgress& progress, ULONGLONG limit) {
    progress.Reset();
    ULONGLONG size = 0;
    GetSize(size);
    // Whole chunks only: 10 bytes give a maximum of 0, though one chunk is copied and one step
    // reported.
    progress.SetMax(static_cast<LONGLONG>(size / DataChunkSize));

    int result = Rewind();
    if (result == 0)
        result = target.Rewind();

    std::vector<unsigned char> buffer(DataChunkBufferSize);
    ULONGLONG total = 0;
    while (result == 0 && hasMoreData()) {
        DWORD length = DataChunkSize;
        result = ReadDataChunk(buffer.data(), length);
        if (result != 0)
            break;
        // A source that shrank while it was read would otherwise be asked
        // for more forever.
        if (length == 0)
            break;
        result = target.WriteDataChunk(buffer.data(), length);
        if (result != 0)
            break;
        total += length;
        // Tested after the write, so a limit of 1 MiB + 1 lets 2 MiB through; the result stays 0
        // and the copy is committed.
        if (limit != 0 && total >= limit)
            break;
        progress.IncrementBar();
        if (progress.IsCancelled())
            result = StoreCopyStopped;
    }
    if (result == 0)
        result = target.Commit();
    progress.Begin();
    return result;
}

} // namespace tvnDB
