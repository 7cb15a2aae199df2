/*
 * Checks that a store read ahead through a ring buffer gives back its source's bytes in order. The
 * tests wrap a CMemoryStore in the decorator and cover a copy longer than the ring and its repeat,
 * destruction with most data unread, and an empty source.
 */
#include "tessaro/store/read_thread_data_store_decorator.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/store/memory_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tvnDB;
using Bytes = std::vector<unsigned char>;

// The index / 777 term breaks the 256-byte period of index * 31: byte 0 is 0 but byte 1024 is 1,
// so misplaced blocks can show as a mismatch.
Bytes ReadPattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<unsigned char>(index * 31 + index / 777);
    return bytes;
}

std::unique_ptr<CMemoryStore> Holding(const Bytes& content) {
    return std::make_unique<CMemoryStore>(content.data(), static_cast<DWORD>(content.size()));
}

TEST(ReadThreadDecorator, ReadsAheadAcrossTheRingsEndAndKeepsTheOrder) {
    // Larger than the ring, so that the reader wraps around while it waits.
    const Bytes content = ReadPattern(CReadThreadDataStoreDecorator::RingSize * 2 + 12345);
    CReadThreadDataStoreDecorator reader(Holding(content));
    CMemoryStore target;
    ScriptedProgress progress;
    ASSERT_EQ(reader.CopyTo(target, progress, 0), 0);
    EXPECT_EQ(target.Bytes(), content);
    EXPECT_FALSE(reader.hasMoreData());

    CMemoryStore again;
    ASSERT_EQ(reader.CopyTo(again, progress, 0), 0) << "a rewind reads from the start again";
    EXPECT_EQ(again.Bytes(), content);
}

TEST(ReadThreadDecorator, AConsumerThatStopsEarlyDoesNotHangTheDestructor) {
    // With 100 bytes taken, the remainder still exceeds the ring, so the source cannot be read to
    // its end before the reset.
    const Bytes content = ReadPattern(CReadThreadDataStoreDecorator::RingSize * 3);
    auto reader = std::make_unique<CReadThreadDataStoreDecorator>(Holding(content));
    Bytes buffer(100);
    DWORD length = 100;
    ASSERT_EQ(reader->ReadDataChunk(buffer.data(), length), 0);
    EXPECT_EQ(buffer, Bytes(content.begin(), content.begin() + 100));
    reader.reset(); // the reader waits for room that will never come
}

TEST(ReadThreadDecorator, AnEmptySourceGivesNothing) {
    CReadThreadDataStoreDecorator reader(std::make_unique<CMemoryStore>());
    Bytes buffer(16);
    // Starts non-zero, so the 0 expected below must come from the call.
    DWORD length = 16;
    EXPECT_EQ(reader.ReadDataChunk(buffer.data(), length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(reader.hasMoreData());
}

} // namespace
