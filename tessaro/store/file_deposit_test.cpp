/*
 * Checks the file deposit from outside: each test puts, reads and removes blobs through its public
 * calls, then looks at the real files in a temporary folder. The fixture owns the folder, the
 * cipher engine and the progress that its deposits borrow, so a test can drop a deposit and build
 * another on the same files, as a restarted process would. Flush order is watched through an
 * observer on the platform layer, rival writers are played by a second deposit on the same root,
 * and a crash by a forked child that is killed during a copy.
 */
#include "tessaro/store/file_deposit.h"

#include "platform/files/replacing_file.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/store/memory_store.h"
#include "tessaro/toolbox/crypto/aes_crypto_engine.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include <openssl/evp.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::EntryExists;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1048576;
// Sixteen characters, the key length of the AES-128 cipher that DecipherBlocks picks. The fixture
// gives the engine a longer text starting with these, so a decipherable blob also shows that only
// the first sixteen count.
const std::string engineKey = "0123456789ABCDEF";

std::string PatternText(std::size_t size) {
    std::string bytes(size, '\0');
    // The product alone repeats every 256 bytes; the quotient shifts it every 1000, so 1 MiB
    // chunks differ too. Byte 0 is 0, while byte 1048576 is 0 + 1048 modulo 256 = 24. A repeated
    // or swapped chunk therefore fails a comparison of contents.
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<char>(index * 13 + index / 1000);
    return bytes;
}

// Deciphers with the TLS library, not with the engine under test.
std::string DecipherBlocks(const std::string& cipher) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_128_ecb(), nullptr,
                       reinterpret_cast<const unsigned char*>(engineKey.data()), nullptr);
    // With padding on, the library would hold back the last block until a final call that is not
    // made here. With it off, every whole block comes out of the one update, filler included, and
    // the caller cuts the filler away.
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string clear(cipher.size(), '\0');
    int length = 0;
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(clear.data()), &length,
                      reinterpret_cast<const unsigned char*>(cipher.data()),
                      static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_free(context);
    clear.resize(static_cast<std::size_t>(length));
    return clear;
}

// Reads a blob file as chunks of blocks each followed by its clear length.
std::string DecipherBlobFile(const std::string& file) {
    std::string clear;
    std::size_t position = 0;
    while (position < file.size()) {
        // A chunk is 1 MiB of blocks unless less is left, and the last four bytes of each chunk
        // are its length. With 20 bytes left, 16 are cipher and 4 are the trailer.
        const std::size_t cipherLength = std::min(file.size() - position - 4, kMiB);
        const std::string trailer = file.substr(position + cipherLength, 4);
        // The trailer is little-endian: a clear length of 5 is stored as 05 00 00 00. The casts
        // through unsigned char keep bytes of 128 and more from being sign-extended into the
        // higher bits.
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(trailer[0])) |
                            static_cast<std::size_t>(static_cast<unsigned char>(trailer[1])) << 8 |
                            static_cast<std::size_t>(static_cast<unsigned char>(trailer[2])) << 16 |
                            static_cast<std::size_t>(static_cast<unsigned char>(trailer[3])) << 24;
        // The blocks decipher to a multiple of 16 bytes, so the recorded length cuts off the
        // filler: a 5-byte tail arrives as 16 bytes and keeps its first 5.
        clear += DecipherBlocks(file.substr(position, cipherLength)).substr(0, length);
        position += cipherLength + 4;
    }
    return clear;
}

// Deposits made here borrow engine and progress, which live as long as the fixture, so a deposit
// local to a test body is gone before them. The temporary folder is declared first and thus
// destroyed last.
class FileDeposit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.SetcKey(engineKey + "and the rest"), 0); }

    std::unique_ptr<CFileDeposit> MakeDeposit() {
        // The root is given with a trailing backslash, while Root() names the same folder without
        // it, so the tests that look on disk also cover the trimming of that separator.
        return std::make_unique<CFileDeposit>(folder.Wide("Sync.4.0.deposit\\"), engine, &progress);
    }
    fs::path Root() const { return folder.path() / "Sync.4.0.deposit"; }
    fs::path OnDisk(const std::string& relative) const { return Root() / relative; }

    std::string Put(CFileDeposit& deposit, const std::string& content) {
        std::string ticket;
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot stand
        // in a function that returns one. After a failed put the test goes on with whatever ticket
        // it got.
        EXPECT_EQ(deposit.PutString(content, ticket), 0);
        return ticket;
    }
    std::string Get(CFileDeposit& deposit, const std::string& ticket) {
        DWORD length = 0;
        // The first call passes no buffer and only learns the clear length; the second fills a
        // buffer of exactly that size.
        EXPECT_EQ(deposit.GetBuffer(ticket, nullptr, length), 0);
        std::string content(length, '\0');
        EXPECT_EQ(
            deposit.GetBuffer(ticket, reinterpret_cast<unsigned char*>(content.data()), length), 0);
        return content;
    }
    // Fills a letter folder with as many files as a full folder holds.
    void FillFolder(const std::string& relative) const {
        fs::create_directories(OnDisk(relative));
        // Empty markers are enough to fill a folder, because they count towards the limit of 500
        // as blobs do. They take the numbers 0 to 499, and no blob has to be enciphered.
        for (int number = 0; number < 500; ++number)
            std::ofstream(OnDisk(relative) / (std::to_string(number) + ".tvl.rmv"));
    }

    TemporaryFolder folder;
    tvnFeature::CAESCryptoEngine engine;
    ScriptedProgress progress;
};

TEST_F(FileDeposit, ABlobLiesEncipheredInTheFirstLetterFolderAndComesBack) {
    auto deposit = MakeDeposit();
    const std::string content = PatternText(3 * kMiB + 5);
    const std::string ticket = Put(*deposit, content);
    EXPECT_EQ(ticket, "a\\0.tvl");
    const std::string file = ReadWholeFile(OnDisk("a/0.tvl"));
    // Three full chunks take 1 MiB plus a 4-byte length each, with no extra block of filler. The
    // remaining 5 bytes fill one 16-byte block, and with its length that makes the last 20.
    ASSERT_EQ(file.size(), 3 * (kMiB + 4) + 20);
    EXPECT_EQ(DecipherBlobFile(file), content);
    EXPECT_EQ(Get(*deposit, ticket), content);
    EXPECT_EQ(Put(*deposit, "second"), "a\\1.tvl");
}

// Records the paths flushed through platform::FlushToDisk.
class FlushedPaths {
public:
    FlushedPaths() {
        platform::ObserveFlushes([this](const fs::path& path) { paths.push_back(path); });
    }
    ~FlushedPaths() { platform::ObserveFlushes({}); }
    FlushedPaths(const FlushedPaths&) = delete;
    FlushedPaths& operator=(const FlushedPaths&) = delete;

    std::vector<fs::path> paths;
};

TEST_F(FileDeposit, DeferredNewBlobsAreFlushedOnceWithTheirFoldersAndThenForgotten) {
    auto deposit = MakeDeposit();
    deposit->DeferNewBlobFlushes();
    const std::string kept = Put(*deposit, "first");
    const std::string removed = Put(*deposit, "second");
    // Watching starts only now, so the put of the third blob is the first one seen.
    FlushedPaths flushed;
    const std::string third = Put(*deposit, "third");
    // The message is evaluated only when the check fails, that is when the list has an entry, so
    // front() is never called on an empty list.
    EXPECT_TRUE(flushed.paths.empty()) << "a deferred put flushed " << flushed.paths.front();
    ASSERT_EQ(deposit->RemoveData(removed), 0);

    // A blob removed since needs no flush and fails nothing.
    ASSERT_EQ(deposit->FlushNewData(), 0);
    // The root is in the list because the first put created the folder a in it, and a itself
    // because blobs were added there. Number 1 was removed before the flush and is missing. Both
    // lists are sorted, since the order of the flushes is not part of what is promised.
    const std::vector<fs::path> expected{OnDisk("a/0.tvl"), OnDisk("a/2.tvl"), Root(),
                                         OnDisk("a")};
    std::vector<fs::path> sorted = flushed.paths;
    std::sort(sorted.begin(), sorted.end());
    std::vector<fs::path> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
    EXPECT_EQ(Get(*deposit, kept), "first");
    EXPECT_EQ(Get(*deposit, third), "third");

    // A successful flush empties the record of new blobs, so a second one has nothing to do.
    // ForgetNewData empties it without flushing, which is why the last put leaves no trace either.
    flushed.paths.clear();
    ASSERT_EQ(deposit->FlushNewData(), 0);
    EXPECT_TRUE(flushed.paths.empty());
    Put(*deposit, "forgotten");
    deposit->ForgetNewData();
    ASSERT_EQ(deposit->FlushNewData(), 0);
    EXPECT_TRUE(flushed.paths.empty());
}

TEST_F(FileDeposit, ABatchOfNewBlobsIsFlushedBlobByBlobAndAnyFailureIsReported) {
    auto deposit = MakeDeposit();
    deposit->DeferNewBlobFlushes();
    std::vector<std::string> tickets;
    for (int index = 0; index < 40; ++index)
        tickets.push_back(Put(*deposit, "blob " + std::to_string(index)));
    {
        FlushedPaths flushed;
        ASSERT_EQ(deposit->FlushNewData(), 0);
        for (const std::string& ticket : tickets)
            EXPECT_EQ(std::count(flushed.paths.begin(), flushed.paths.end(),
                                 deposit->BlobPath(ticket)),
                      1)
                << ticket;
        // Forty blobs in one folder give 42 flushes: each folder is flushed once for the whole
        // batch, not once for each blob.
        EXPECT_EQ(flushed.paths.size(), tickets.size() + 2) << "the blobs, the root and its first folder";
    }

    // A blob that cannot be opened for its flush (here a socket took its
    // place) fails the whole flush, wherever it stands in the batch.
    tickets.clear();
    for (int index = 0; index < 40; ++index)
        tickets.push_back(Put(*deposit, "more " + std::to_string(index)));
    // The second batch holds the numbers 40 to 79, so entry 27 is a\67.tvl, well inside the batch:
    // a failure there must survive the successes that come after it.
    const fs::path spoiled = deposit->BlobPath(tickets[27]);
    ASSERT_TRUE(fs::remove(spoiled));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address has a fixed-size path field, and strcpy also writes the closing null, so the
    // length must be strictly smaller. The bind then creates the socket's entry at that path,
    // which is why the blob had to be removed first.
    ASSERT_LT(spoiled.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, spoiled.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_NE(deposit->FlushNewData(), 0);
    ::close(listener);
}

TEST_F(FileDeposit, ABlobWrittenOverAnOldOneIsFlushedBeforeThePutReturns) {
    auto deposit = MakeDeposit();
    deposit->DeferNewBlobFlushes();
    const std::string ticket = Put(*deposit, "old");
    ASSERT_EQ(deposit->FlushNewData(), 0);
    FlushedPaths flushed;
    std::unique_ptr<IDepositTicket> existing(deposit->CreateTicket(ticket));
    // Opened without DepositNew, the store keeps the ticket it is given and replaces the blob
    // there. With that flag, a taken number makes the deposit move on to another, as a later test
    // shows.
    std::unique_ptr<IDataStore> target(deposit->FindOrCreateDataStore(*existing, DepositWrite));
    CMemoryStore source(reinterpret_cast<const unsigned char*>("new"), 3);
    ScriptedProgress silent;
    ASSERT_EQ(source.CopyTo(*target, silent, 0), 0);
    target.reset();
    // The old content is gone once renamed over: its folder is flushed at once.
    EXPECT_EQ(flushed.paths, std::vector<fs::path>{OnDisk("a")});
    flushed.paths.clear();
    // The replaced blob was not queued among the new ones, so the deferred flush finds nothing
    // left to do.
    ASSERT_EQ(deposit->FlushNewData(), 0);
    EXPECT_TRUE(flushed.paths.empty());
    EXPECT_EQ(Get(*deposit, ticket), "new");
}

TEST_F(FileDeposit, AnEmptyBlobIsAnEmptyFile) {
    auto deposit = MakeDeposit();
    const std::string ticket = Put(*deposit, "");
    ASSERT_TRUE(fs::exists(OnDisk("a/0.tvl")));
    // No content means no chunk, and so not even a 4-byte length: the file has 0 bytes where a
    // one-byte blob would have 20.
    EXPECT_EQ(fs::file_size(OnDisk("a/0.tvl")), 0u);
    EXPECT_EQ(Get(*deposit, ticket), "");
}

TEST_F(FileDeposit, FullFoldersAreSkippedInBijectiveLetterOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> full;
        const char* ticket;
    };
    std::vector<std::string> allSingleLetters;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        allSingleLetters.push_back(std::string(1, letter));
    // The letters count like digits without a zero, so z is followed by a\a. Each folder takes 500
    // files: the 501st goes to b, and the 26 single letters hold 26 * 500 = 13000, which sends the
    // 13001st to a\a.
    const Case cases[] = {
        {"501st blob", {"a"}, "b\\0.tvl"},
        {"13001st blob", allSingleLetters, "a\\a\\0.tvl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Root());
        for (const std::string& full : c.full)
            FillFolder(full);
        auto deposit = MakeDeposit();
        const std::string ticket = Put(*deposit, "x");
        EXPECT_EQ(ticket, c.ticket);
        EXPECT_EQ(Get(*deposit, ticket), "x");
    }
    fs::remove_all(Root());
    FillFolder("a");
    fs::create_directories(OnDisk("b"));
    // With the numbers 0 to 498 taken, b has exactly one place left. The first put gets 499 and
    // fills the folder, and the second must move on to c within the same deposit.
    for (int number = 0; number < 499; ++number)
        std::ofstream(OnDisk("b") / (std::to_string(number) + ".tvl.rmv"));
    auto deposit = MakeDeposit();
    EXPECT_EQ(Put(*deposit, "x"), "b\\499.tvl");
    EXPECT_EQ(Put(*deposit, "y"), "c\\0.tvl");
}

TEST_F(FileDeposit, ARemovedBlobLeavesAMarkerAndItsNumberIsNeverHandedOutAgain) {
    std::string third;
    {
        auto deposit = MakeDeposit();
        for (int index = 0; index < 4; ++index)
            third = Put(*deposit, "blob " + std::to_string(index));
        ASSERT_EQ(deposit->RemoveData("a\\3.tvl"), 0);
        EXPECT_FALSE(EntryExists(OnDisk("a/3.tvl")));
        ASSERT_TRUE(fs::exists(OnDisk("a/3.tvl.rmv")));
        EXPECT_EQ(fs::file_size(OnDisk("a/3.tvl.rmv")), 0u);
        int count = 0;
        EXPECT_EQ(deposit->GetItemCount(count), 0);
        EXPECT_EQ(count, 3) << "markers are not blobs";
        ULONGLONG size = 0;
        EXPECT_EQ(deposit->GetSize(size), 0);
        // Each text of 6 bytes becomes one 16-byte block plus its 4-byte length, 20 bytes on disk.
        // The size is thus that of the files and not of the clear contents.
        EXPECT_EQ(size, 3 * 20u) << "sizes add up blobs and (empty) markers";
    }
    auto rebuilt = MakeDeposit();
    // A new deposit knows only what lies on disk. The marker alone tells it that 3 was used, so it
    // goes on with 4.
    EXPECT_EQ(Put(*rebuilt, "after"), "a\\4.tvl");
    EXPECT_EQ(Get(*rebuilt, "a\\2.tvl"), "blob 2");
    EXPECT_EQ(rebuilt->RemoveData("a\\9.tvl"), 0) << "a missing blob still gets its marker";
    EXPECT_TRUE(fs::exists(OnDisk("a/9.tvl.rmv")));
}

TEST_F(FileDeposit, ABlobInUseIsNeverWrittenOverWhenTheFolderCountIsShort) {
    {
        auto deposit = MakeDeposit();
        Put(*deposit, "zero");
        Put(*deposit, "one");
    }
    fs::remove(OnDisk("a/0.tvl")); // gone without its marker: the folder counts 1
    auto deposit = MakeDeposit();
    // One file is left, so the count suggests number 1, but that is the blob still in use. The
    // next number up, 2, is given, and the gap at 0 is not filled.
    EXPECT_EQ(Put(*deposit, "new"), "a\\2.tvl");
    EXPECT_EQ(Get(*deposit, "a\\1.tvl"), "one");

    fs::remove_all(Root());
    fs::create_directories(OnDisk("a"));
    for (int number = 0; number < 498; ++number)
        std::ofstream(OnDisk("a") / (std::to_string(number) + ".tvl.rmv"));
    // The markers 0 to 497 and 499 make 499 files, so the search starts at 499, finds it taken and
    // would go on to 500. That lies past the last number of a folder, so b is opened, and the free
    // 498 stays unused.
    std::ofstream(OnDisk("a") / "499.tvl.rmv"); // counts 499, and 499 is taken
    auto rebuilt = MakeDeposit();
    EXPECT_EQ(Put(*rebuilt, "new"), "b\\0.tvl") << "no 501st file in a folder";
    EXPECT_FALSE(EntryExists(OnDisk("a/500.tvl")));
}

// Two deposits on one folder, as two processes of one store, choosing a
// number at the same moment: each blob keeps a ticket and a content of its own.
TEST_F(FileDeposit, TwoWritersChoosingTheSameNumberKeepTheirOwnBlobs) {
    class Interleaving : public ScriptedProgress {
    public:
        bool IsCancelled() override {
            if (during) {
                // The function is taken out and cleared before it runs, so it runs once however
                // often the copy asks about cancelling. The explicit null is needed because a
                // moved-from function has no specified state.
                const std::function<void()> run = std::move(during);
                during = nullptr;
                run();
            }
            return false;
        }
        std::function<void()> during;
    };
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "flushes deferred" : "each put flushed");
        fs::remove_all(Root());
        Interleaving slowProgress;
        CFileDeposit first(folder.Wide("Sync.4.0.deposit\\"), engine, &slowProgress);
        // The second deposit has the fixture's own progress, so its put does not come back into
        // the interleaving one.
        auto second = MakeDeposit();
        if (deferred) {
            first.DeferNewBlobFlushes();
            second->DeferNewBlobFlushes();
        }
        std::string secondTicket;
        // The second writer puts its whole blob while the first is writing.
        slowProgress.during = [&] { secondTicket = Put(*second, "the second writer's blob"); };
        const std::string firstTicket = Put(first, "the first writer's blob");
        EXPECT_NE(firstTicket, secondTicket);
        EXPECT_EQ(first.FlushNewData(), 0);
        EXPECT_EQ(second->FlushNewData(), 0);
        EXPECT_EQ(Get(first, firstTicket), "the first writer's blob");
        EXPECT_EQ(Get(*second, secondTicket), "the second writer's blob");
    }
}

// The other writer places its blob after this one's number was handed out but before
// this one opens it: the new blob moves on rather than write over the other's, whose
// removal on a rollback would then take the other's committed content with it.
TEST_F(FileDeposit, ANumberTakenAfterItWasHandedOutIsNeverWrittenOver) {
    auto first = MakeDeposit();
    auto second = MakeDeposit();
    CSimpleDepositTicket ticket("");
    ASSERT_EQ(first->GetNewTicket(ticket), 0);
    const std::string secondTicket = Put(*second, "the second writer's blob");
    // Both deposits start from an empty folder and choose the same number. This check makes sure
    // that the collision really takes place, as the rest of the test would prove nothing without
    // it.
    ASSERT_EQ(secondTicket, ticket.ToString());
    {
        std::unique_ptr<IDataStore> target(
            first->FindOrCreateDataStore(ticket, DepositWrite | DepositNew));
        ASSERT_NE(target, nullptr);
        CMemoryStore source(reinterpret_cast<const unsigned char*>("first"), 5);
        ScriptedProgress silent;
        ASSERT_EQ(source.CopyTo(*target, silent, 0), 0);
    }
    // The ticket was passed by reference and now names the place where the blob really went. A
    // caller must therefore read it after the store is opened, not keep the text from
    // GetNewTicket.
    EXPECT_NE(ticket.ToString(), secondTicket);
    EXPECT_EQ(Get(*first, ticket.ToString()), "first");
    EXPECT_EQ(Get(*second, secondTicket), "the second writer's blob");
    ASSERT_EQ(first->RemoveData(ticket.ToString()), 0);
    EXPECT_EQ(Get(*second, secondTicket), "the second writer's blob");
}

// Tickets come from what the folder held when this deposit listed it; another writer's
// blobs and markers made since are found once a name turns out taken.
TEST_F(FileDeposit, NumbersAnotherWriterTookOrRemovedSinceTheListingAreNeverHandedOut) {
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "flushes deferred" : "each put flushed");
        fs::remove_all(Root());
        auto first = MakeDeposit();
        auto second = MakeDeposit();
        if (deferred)
            first->DeferNewBlobFlushes();
        // Both deposits were made before these puts, so the first one's listing is out of date. It
        // has to pass over blobs 0 and 2 and also number 1, of which only the marker is left, and
        // so arrives at 3.
        for (int index = 0; index < 3; ++index)
            Put(*second, "the second writer's blob " + std::to_string(index));
        ASSERT_EQ(second->RemoveData("a\\1.tvl"), 0);
        EXPECT_EQ(Put(*first, "the first writer's blob"), "a\\3.tvl");
        EXPECT_EQ(first->FlushNewData(), 0);
        EXPECT_EQ(Get(*first, "a\\0.tvl"), "the second writer's blob 0");
        EXPECT_EQ(Get(*first, "a\\2.tvl"), "the second writer's blob 2");
        EXPECT_FALSE(EntryExists(OnDisk("a/1.tvl")));
    }
}

TEST_F(FileDeposit, ABlobThatCannotBeDeletedIsReportedNotClaimedRemoved) {
    auto deposit = MakeDeposit();
    Put(*deposit, "x");
    // A directory with something in it stands at the blob's path, and deleting a single file
    // cannot remove that. No marker may appear either, since it would declare the number removed
    // while its entry is still there.
    fs::create_directories(OnDisk("a/1.tvl/inside"));
    EXPECT_EQ(deposit->RemoveData("a\\1.tvl"), DepositFailure | DepositCannotDelete);
    EXPECT_FALSE(fs::exists(OnDisk("a/1.tvl.rmv")));
}

TEST_F(FileDeposit, ReadingAMissingBlobIsNotFoundAndCreatesNothing) {
    auto deposit = MakeDeposit();
    unsigned char buffer[16];
    DWORD length = sizeof buffer;
    EXPECT_EQ(deposit->GetBuffer("a\\7.tvl", buffer, length), DepositFailure | DepositNotFound);
    EXPECT_FALSE(EntryExists(OnDisk("a/7.tvl")));
    ULONGLONG size = 0;
    EXPECT_EQ(deposit->GetSize("a\\7.tvl", size), DepositFailure | DepositNotFound);

    // The target exists beforehand, to show that a failed restore leaves it as it was instead of
    // emptying it first.
    const fs::path target = folder.Write("restored.txt", "keep me");
    EXPECT_EQ(deposit->GetFile("a\\7.tvl", folder.Wide("restored.txt")),
              DepositFailure | DepositNotFound);
    EXPECT_EQ(ReadWholeFile(target), "keep me");
}

TEST_F(FileDeposit, PuttingAMissingFileFailsAndTakesNoBlob) {
    auto deposit = MakeDeposit();
    std::string ticket = "unchanged";
    EXPECT_NE(deposit->PutFile(folder.Wide("nothing-here.txt"), ticket), 0);
    EXPECT_EQ(ticket, "unchanged");
    EXPECT_FALSE(EntryExists(folder.path() / "nothing-here.txt"));
    // Starting from -1 tells a count of zero that was really written from a call that left the
    // variable alone.
    int count = -1;
    deposit->GetItemCount(count);
    EXPECT_EQ(count, 0);
}

TEST_F(FileDeposit, FilesGoInAndOutWholeAndRestoringReplacesALongerFile) {
    auto deposit = MakeDeposit();
    const std::string content = PatternText(kMiB + 100);
    folder.Write("original.bin", content);
    std::string ticket;
    ASSERT_EQ(deposit->PutFile(folder.Wide("original.bin"), ticket), 0);
    // The old file is 3 MiB and the restored content 1 MiB and 100 bytes. Writing over it in place
    // without cutting it would leave the old tail behind, and the comparison would show it.
    const fs::path restored = folder.Write("restored.bin", PatternText(3 * kMiB));
    ASSERT_EQ(deposit->GetFile(ticket, folder.Wide("restored.bin")), 0);
    EXPECT_EQ(ReadWholeFile(restored), content);
}

TEST_F(FileDeposit, WideTextsTravelAsUtf8) {
    auto deposit = MakeDeposit();
    std::string ticket;
    ASSERT_EQ(deposit->PutWString(u"Grüße \u4f60\u597d", ticket), 0);
    std::string utf8;
    ASSERT_EQ(deposit->GetString(ticket, utf8), 0);
    EXPECT_EQ(utf8, "Grüße 你好");
    std::u16string wide;
    ASSERT_EQ(deposit->GetWString(ticket, wide), 0);
    EXPECT_EQ(wide, u"Grüße \u4f60\u597d");
}

TEST_F(FileDeposit, ABufferShorterThanTheBlobGetsNothing) {
    auto deposit = MakeDeposit();
    const std::string ticket = Put(*deposit, "twelve bytes");
    std::string buffer(5, '-');
    DWORD length = 5;
    EXPECT_EQ(deposit->GetBuffer(ticket, reinterpret_cast<unsigned char*>(buffer.data()), length),
              DepositFailure | DepositBufferTooSmall);
    // The length is set to 0 and the buffer keeps its dashes: a blob of 12 bytes is not cut to the
    // 5 that would fit.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer, "-----");
}

TEST_F(FileDeposit, TicketsFromTheDatabaseNeverReachOutsideTheDeposit) {
    auto deposit = MakeDeposit();
    Put(*deposit, "inside");
    WriteWholeFile(folder.path() / "victim.tvl", "outside");
    WriteWholeFile(folder.path() / "a" / "0.tvl", "outside");
    // Besides paths that climb out, the list has near misses of the ticket shape: a capital
    // letter, a sign, a doubled separator, a marker's name, eleven letters where ten are the
    // limit, a ten-digit number and a hexadecimal one. One text is built with an explicit length
    // of 10, so that the null byte inside it and the characters behind it are kept.
    const std::string hostile[] = {"..\\victim.tvl",
                                   "a\\..\\..\\victim.tvl",
                                   "../victim.tvl",
                                   "a/../../victim.tvl",
                                   "/etc/passwd",
                                   folder.Narrow("victim.tvl"),
                                   "a\\..\\0.tvl",
                                   "A\\0.tvl",
                                   "a\\-1.tvl",
                                   "a\\0.tvl\\..",
                                   "",
                                   "a\\",
                                   "0.tvl",
                                   "a\\\\0.tvl",
                                   "a\\0.tvl.rmv",
                                   "a\\0.tv",
                                   std::string("a\\0.tvl\0/x", 10),
                                   "a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\0.tvl",
                                   "a\\1234567890.tvl",
                                   "a\\0x1.tvl"};
    for (const std::string& ticket : hostile) {
        SCOPED_TRACE(ticket);
        DWORD length = 0;
        EXPECT_EQ(deposit->GetBuffer(ticket, nullptr, length), DepositFailure | DepositNotFound);
        EXPECT_EQ(deposit->RemoveData(ticket), DepositFailure | DepositNotFound);
        EXPECT_EQ(deposit->GetFile(ticket, folder.Wide("out.bin")),
                  DepositFailure | DepositNotFound);
    }
    EXPECT_EQ(ReadWholeFile(folder.path() / "victim.tvl"), "outside");
    EXPECT_EQ(ReadWholeFile(folder.path() / "a" / "0.tvl"), "outside");
    // Removal also writes a marker, even for a missing blob, so a malformed ticket has to be
    // refused before that step and not just before the delete.
    EXPECT_FALSE(EntryExists(folder.path() / "victim.tvl.rmv"));
    EXPECT_EQ(Get(*deposit, "a\\0.tvl"), "inside");
}

TEST_F(FileDeposit, BlobsQueuedForRemovalStayUntilTheCommit) {
    auto deposit = MakeDeposit();
    const std::string first = Put(*deposit, "first");
    const std::string second = Put(*deposit, "second");

    deposit->RemoveDataAfterCommit(first);
    EXPECT_EQ(Get(*deposit, first), "first") << "a rollback still finds its content";
    deposit->ForgetPendingRemovals();
    EXPECT_EQ(deposit->RemoveCommittedData(), 0);
    EXPECT_EQ(Get(*deposit, first), "first");

    deposit->RemoveDataAfterCommit(first);
    // The malformed ticket stands between two good ones, so the removal of the second blob shows
    // that the queue is worked through to its end. The queue is emptied even though one entry
    // failed.
    deposit->RemoveDataAfterCommit("..\\escape.tvl");
    deposit->RemoveDataAfterCommit(second);
    EXPECT_EQ(deposit->RemoveCommittedData(), DepositFailure | DepositNotFound)
        << "the first failure is reported";
    EXPECT_FALSE(EntryExists(OnDisk("a/0.tvl")));
    EXPECT_FALSE(EntryExists(OnDisk("a/1.tvl"))) << "a failure does not stop the others";
    EXPECT_TRUE(deposit->PendingRemovals().empty());
}

TEST_F(FileDeposit, CleanRemovesEverythingAndStartsOver) {
    auto deposit = MakeDeposit();
    Put(*deposit, "one");
    FillFolder("b");
    EXPECT_EQ(deposit->Clean(), 0);
    EXPECT_FALSE(EntryExists(OnDisk("b")));
    // Numbering begins again at 0 because the markers went with the folder, so tickets from before
    // a Clean can name new blobs afterwards.
    EXPECT_EQ(Put(*deposit, "again"), "a\\0.tvl");
}

// Runs `work` in a child process that is killed once it reports, through
// the progress of its copy, that its first chunk is written.
template <typename Work> void KillInTheMiddle(Work work) {
    // The pipe is what makes the moment of the kill certain: the parent waits for one byte, which
    // the child sends from inside its copy before it pauses. The copy cannot go further whether or
    // not the pause has been reached when the signal comes.
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        class Reporting : public ScriptedProgress {
        public:
            explicit Reporting(int pipe) : pipe_(pipe) {}
            bool IsCancelled() override {
                const char byte = 'w';
                (void)!::write(pipe_, &byte, 1);
                ::pause();
                return false;
            }

        private:
            int pipe_;
        } progress(toParent[1]);
        // Returning from here means that the copy never paused. The child then leaves through
        // _exit, so it does not run the rest of the tests or the parent's exit handlers.
        work(progress);
        ::_exit(0);
    }
    ::close(toParent[1]);
    char byte = 0;
    // The parent has closed its own writing end by now. If the child ends without reporting, the
    // read therefore returns 0 and fails the check instead of waiting forever.
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1) << "the child wrote its first chunk";
    ::kill(child, SIGKILL);
    // SIGKILL lets no destructor run in the child, so nothing is tidied up. Waiting for it ensures
    // that it is gone, with its open files, before the caller looks at the folder.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(FileDeposit, AWriterKilledMidBlobLeavesTheOldBlobsAndNoHalfBlob) {
    {
        auto deposit = MakeDeposit();
        Put(*deposit, "committed before");
    }
    // Four chunks, so that a kill after the first one falls in the middle of the blob. A content
    // of a single chunk would already be written in full.
    const std::string content = PatternText(4 * kMiB);
    KillInTheMiddle([&](IProgress& childProgress) {
        CFileDeposit deposit(folder.Wide("Sync.4.0.deposit\\"), engine, &childProgress);
        std::string ticket;
        deposit.PutString(content, ticket);
    });
    EXPECT_FALSE(EntryExists(OnDisk("a/1.tvl"))) << "no half-written blob under a ticket";
    auto deposit = MakeDeposit();
    EXPECT_EQ(Get(*deposit, "a\\0.tvl"), "committed before");
    const std::string ticket = Put(*deposit, content);
    EXPECT_EQ(Get(*deposit, ticket), content);
    int count = 0;
    deposit->GetItemCount(count);
    // The old blob and the new one: whatever the killed writer left behind is not counted as a
    // blob.
    EXPECT_EQ(count, 2);
}

TEST_F(FileDeposit, ARestoreKilledMidFileLeavesTheOldFile) {
    std::string ticket;
    {
        auto deposit = MakeDeposit();
        // The blob must span several chunks here as well, since it is the restore that is stopped
        // after its first.
        ticket = Put(*deposit, PatternText(4 * kMiB));
    }
    const fs::path target = folder.Write("restored.bin", "the user's old file");
    KillInTheMiddle([&](IProgress& childProgress) {
        CFileDeposit deposit(folder.Wide("Sync.4.0.deposit\\"), engine, &childProgress);
        deposit.GetFile(ticket, folder.Wide("restored.bin"));
    });
    EXPECT_EQ(ReadWholeFile(target), "the user's old file");
}

} // namespace
