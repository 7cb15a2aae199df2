/*
 * Checks how streams behave when CopyTo drives them and when they are called directly. Bytes go
 * from a memory or file source into a memory, file or enciphering target, and the tests compare
 * what arrives, the result code and in places the chunk count and progress calls. File tests work
 * in a temporary folder, and the enciphering tests share a fixture that gives its engine a key
 * before each body runs.
 */
#include "tessaro/store/data_store.h"

#include "platform/places/places.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/store/encryption_data_store_decorator.h"
#include "tessaro/store/file_store.h"
#include "tessaro/store/memory_store.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using Bytes = std::vector<unsigned char>;

constexpr ULONGLONG MiB = 1048576;

// The page number shifts the 256-byte cycle of index * 7 every 4096 bytes: byte 0 is 0, byte 4096
// is 1.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<unsigned char>(index * 7 + index / 4096);
    return bytes;
}

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Counts the chunks written into it.
class CountingStore : public CMemoryStore {
public:
    int WriteDataChunk(const unsigned char* buffer, DWORD& length) override {
        ++chunks;
        return CMemoryStore::WriteDataChunk(buffer, length);
    }
    int chunks = 0;
};

// Claims more data than it ever gives, as a file that shrank while read.
class ShrunkStore : public CMemoryStore {
public:
    using CMemoryStore::CMemoryStore;
    // Never false, so a copy that does not fail, is not cancelled and has no limit can end only on
    // a read of 0 bytes.
    bool hasMoreData() override { return true; }
};

TEST(CopyTo, CopiesInWholeChunksUpToTheLimitAndReportsEachChunk) {
    struct Case {
        const char* what;
        ULONGLONG size;
        ULONGLONG limit;
        int chunks;
        ULONGLONG copied;
    };
    const Case cases[] = {
        {"empty stream", 0, 0, 0, 0},
        {"less than a chunk", 10, 0, 1, 10},
        {"exactly one chunk", MiB, 0, 1, MiB},
        {"a chunk and a byte", MiB + 1, 0, 2, MiB + 1},
        {"limit of 3 MiB on 10 MiB", 10 * MiB, 3 * MiB, 3, 3 * MiB},
        {"limit inside a chunk stops after that chunk", 10 * MiB, MiB + 1, 2, 2 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes content = Pattern(c.size);
        CMemoryStore source(content.data(), static_cast<DWORD>(content.size()));
        CountingStore target;
        ScriptedProgress progress;
        ASSERT_EQ(source.CopyTo(target, progress, c.limit), 0);
        EXPECT_EQ(target.chunks, c.chunks);
        EXPECT_EQ(target.Bytes().size(), c.copied);
        EXPECT_TRUE(std::equal(target.Bytes().begin(), target.Bytes().end(), content.begin()));
        ASSERT_EQ(progress.maximums.size(), 1u);
        // The maximum comes from the whole source and ignores the limit: 10 MiB limited to 3 MiB
        // still expects 10.
        EXPECT_EQ(progress.maximums[0], static_cast<LONGLONG>(c.size / MiB));
        EXPECT_EQ(progress.begins, 1);
    }
}

TEST(CopyTo, StopPressedDuringACopyEndsItAfterTheCurrentChunk) {
    const Bytes content = Pattern(5 * MiB);
    CMemoryStore source(content.data(), static_cast<DWORD>(content.size()));
    CountingStore target;
    // The script lets the first cancel query pass and stops at the second, so two of the five
    // chunks are written.
    ScriptedProgress progress(1);
    EXPECT_EQ(source.CopyTo(target, progress, 0), StoreCopyStopped);
    EXPECT_EQ(target.chunks, 2);
}

TEST(CopyTo, ASourceThatShrankWhileReadDoesNotLoopForever) {
    // The first read takes all 100 bytes and the second gives 0, which CopyTo treats as the end
    // and not as a failure.
    const Bytes content = Pattern(100);
    ShrunkStore source(content.data(), static_cast<DWORD>(content.size()));
    CMemoryStore target;
    ScriptedProgress progress;
    EXPECT_EQ(source.CopyTo(target, progress, 0), 0);
    EXPECT_EQ(target.Bytes(), content);
}

TEST(MemoryStore, WritesAppendAndReadsGoOnWhereTheyStopped) {
    CMemoryStore store;
    DWORD length = 3;
    store.WriteDataChunk(reinterpret_cast<const unsigned char*>("abc"), length);
    unsigned char buffer[8] = {};
    length = 2;
    ASSERT_EQ(store.ReadDataChunk(buffer, length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "ab");
    // This write must leave the read position alone: c is still unread, so the next read starts
    // there and gives cdef.
    length = 3;
    store.WriteDataChunk(reinterpret_cast<const unsigned char*>("def"), length);
    length = 8;
    ASSERT_EQ(store.ReadDataChunk(buffer, length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "cdef");
    EXPECT_FALSE(store.hasMoreData());
    EXPECT_EQ(store.ReadDataChunk(nullptr, length), StoreNoBuffer);
}

TEST(FileStore, ContentWrittenOverALongerFileLeavesNoOldTail) {
    TemporaryFolder folder;
    const auto path = folder.Write("restored.txt", std::string(5000, 'o'));
    const Bytes content = Pattern(10);
    CMemoryStore source(content.data(), static_cast<DWORD>(content.size()));
    CFileStore target(path, 2);
    ScriptedProgress progress;
    ASSERT_EQ(source.CopyTo(target, progress, 0), 0);
    EXPECT_EQ(ReadWholeFile(path), AsText(content));
}

TEST(FileStore, AStoppedCopyLeavesTheOldFileWhole) {
    TemporaryFolder folder;
    const auto path = folder.Write("restored.txt", "the old content");
    const Bytes content = Pattern(3 * MiB);
    CMemoryStore source(content.data(), static_cast<DWORD>(content.size()));
    ScriptedProgress progress(1);
    {
        // The inner scope destroys the target before the file is checked, so the destructor must
        // not put the partial content in place either.
        CFileStore target(path, 2);
        EXPECT_EQ(source.CopyTo(target, progress, 0), StoreCopyStopped);
    }
    EXPECT_EQ(ReadWholeFile(path), "the old content");
}

TEST(FileStore, CopyOfAnEmptyStreamCreatesAnEmptyFile) {
    TemporaryFolder folder;
    const auto path = folder.path() / "empty.bin";
    CMemoryStore source;
    CFileStore target(path, 2);
    ScriptedProgress progress;
    // No chunk is written for an empty source, but CopyTo still rewinds and commits the target,
    // and that must be enough to make the file.
    ASSERT_EQ(source.CopyTo(target, progress, 0), 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileStore, ReadingAMissingFileFailsAndCreatesNothing) {
    TemporaryFolder folder;
    const auto path = folder.path() / "missing.bin";
    CFileStore source(path, 1);
    CMemoryStore target;
    ScriptedProgress progress;
    // CopyTo drops the result of GetSize, so the failed open has to come back from Rewind or the
    // first read.
    EXPECT_EQ(source.CopyTo(target, progress, 0), StoreOpenFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    unsigned char buffer[4];
    DWORD length = 4;
    EXPECT_EQ(source.ReadDataChunk(buffer, length), StoreOpenFailed) << "every later use fails too";
}

TEST(FileStore, AFileThatMayNotBeReadIsAccessDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TemporaryFolder folder;
    const auto path = folder.Write("secret.bin", "x");
    ::chmod(path.c_str(), 0);
    CFileStore source(path, 1);
    ULONGLONG size = 0;
    // The constructor returns no code, so a refused open shows up in the first call that does.
    EXPECT_EQ(source.GetSize(size), StoreAccessDenied);
}

TEST(FileStore, ReadsAWholeFileThroughCopyTo) {
    TemporaryFolder folder;
    const Bytes content = Pattern(2 * MiB + 3);
    const auto path = folder.Write("source.bin", AsText(content));
    CFileStore source(path, 1);
    CMemoryStore target;
    ScriptedProgress progress;
    ASSERT_EQ(source.CopyTo(target, progress, 0), 0);
    EXPECT_EQ(target.Bytes(), content);
    EXPECT_EQ(progress.maximums, std::vector<LONGLONG>{2});
}

class EncryptionDecorator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.SetcKey(std::string("0123456789ABCDEF")), 0); }
    tvnFeature::CAESCryptoEngine engine;
};

TEST_F(EncryptionDecorator, AChunkOfNBytesIsStoredAsWholeBlocksAndItsLength) {
    struct Case {
        DWORD clear;
        DWORD stored;
    };
    // Clear bytes are rounded up to 16-byte blocks, at least one, and 4 are added: 0 gives 16 + 4,
    // 17 gives 32 + 4, and 16 needs no extra padding block.
    const Case cases[] = {{0, 20}, {1, 20}, {16, 20}, {17, 36}, {1048576, 1048580}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clear);
        auto inner = std::make_unique<CMemoryStore>();
        // The decorator takes ownership below, so this raw pointer is good only as long as the
        // decorator lives.
        CMemoryStore* innerStore = inner.get();
        CEncryptionDataStoreDecorator decorator(engine, std::move(inner));
        const Bytes content = Pattern(c.clear);
        DWORD length = c.clear;
        ASSERT_EQ(decorator.WriteDataChunk(content.data(), length), 0);
        EXPECT_EQ(length, c.stored);
        const Bytes& stored = innerStore->Bytes();
        ASSERT_EQ(stored.size(), c.stored);
        // The clear length is stored low byte first: 17 ends in 17, 0, 0, 0 and 1048576 in 0, 0,
        // 16, 0.
        EXPECT_EQ(
            Bytes(stored.end() - 4, stored.end()),
            (Bytes{static_cast<unsigned char>(c.clear), static_cast<unsigned char>(c.clear >> 8),
                   static_cast<unsigned char>(c.clear >> 16), 0}));
    }
}

TEST_F(EncryptionDecorator, ContentCopiedInAndOutComesBackByteForByte) {
    const Bytes content = Pattern(3 * MiB + 5);
    CMemoryStore source(content.data(), static_cast<DWORD>(content.size()));
    CEncryptionDataStoreDecorator enciphered(engine, std::make_unique<CMemoryStore>());
    ScriptedProgress progress;
    ASSERT_EQ(source.CopyTo(enciphered, progress, 0), 0);
    ULONGLONG storedSize = 0;
    enciphered.GetSize(storedSize);
    // Three full chunks grow by 4 bytes each; the last 5 bytes take one block of 16 and the 4-byte
    // length.
    EXPECT_EQ(storedSize, 3 * (MiB + 4) + 20);
    CMemoryStore back;
    // CopyTo rewinds its source first, so the stream just written is read from its start.
    ASSERT_EQ(enciphered.CopyTo(back, progress, 0), 0);
    EXPECT_EQ(back.Bytes(), content);
}

TEST_F(EncryptionDecorator, AChunkOfAWrongLengthDeciphersToNothing) {
    const Bytes garbage = Pattern(30);
    CEncryptionDataStoreDecorator decorator(
        engine, std::make_unique<CMemoryStore>(garbage.data(), static_cast<DWORD>(garbage.size())));
    Bytes buffer(64);
    // The decorator asks for 44 bytes and gets 30; less the 4-byte length that is 26, no whole
    // number of 16-byte blocks.
    DWORD length = 40;
    EXPECT_EQ(decorator.ReadDataChunk(buffer.data(), length), 0);
    EXPECT_EQ(length, 0u);
}

TEST_F(EncryptionDecorator, AnEngineWithoutAKeyIsAFailureNotAnEmptyChunk) {
    tvnFeature::CAESCryptoEngine keyless;
    CEncryptionDataStoreDecorator decorator(keyless, std::make_unique<CMemoryStore>());
    const Bytes content = Pattern(10);
    DWORD length = 10;
    // A length of 0 with result 0 would look like success, so the engine's own code must reach the
    // caller.
    EXPECT_NE(decorator.WriteDataChunk(content.data(), length), 0);
}

} // namespace
