/*
 * Drives a LunderRawDriver over loopback connections against a FakeStorageService and checks
 * results, exception types and exact error texts. The fixture makes certificates in a temporary
 * folder, starts the service with them and registers one resource; a test then builds a driver
 * whose time-outs are short unless it asks otherwise. Failures are armed with injectNext just
 * before the call that is to meet them, and what reached the service is read back from its files,
 * folders, refusals and upload targets. Upload bodies come mostly from GeneratedStream, whose
 * bytes depend on position alone, so the digest of a given length can be worked out from a second
 * stream. An interrupt stays in force on a driver until clearInterrupt, so tests that go on after
 * one must clear it first.
 */
#include "kessaro_adapter/storage/lunder_raw_driver.h"

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/storage/remote_repository.h"
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace tvn::ombrel {
namespace {

using testing::FakeStorageService;
using testing::StorageFault;

const std::string kKey = "test partner key";
// The space, ampersand and equals sign are deliberate test data: put into an upload's query
// unescaped, they would split or change the parameters. The upload test expects them as
// acc%207%26x%3D1.
const std::string kAccount = "acc 7&x=1";
// Expected after the operation's name whenever no usable answer came, with the cause following in
// parentheses. It must match the driver's text character for character, since several tests
// compare whole messages.
const std::string kConnectionWords =
    "The connection with the server failed. Please check your network connection.";

// Bytes made on demand, so that large uploads need no file; can stop its driver, end
// short, run long or fail at a chosen block.
class GeneratedStream : public dao::IInputStream {
public:
    explicit GeneratedStream(std::int64_t length) : length(length) {}
    // Returns the number of bytes copied, or -1 once length bytes have been handed out. A call
    // that finds the end still counts in reads and still runs the hook.
    std::streamsize read(char* buffer, std::streamsize count) override {
        ++reads;
        // The hook runs before anything is copied and before position moves, so an exception
        // thrown from it leaves the stream where it was. It receives the number of the current
        // read, starting at 1.
        if (onRead)
            onRead(reads);
        const std::int64_t left = length - position;
        if (left <= 0)
            return -1;
        const auto taken = static_cast<std::streamsize>(std::min<std::int64_t>(left, count));
        // Byte k is k * 31 % 251: the bytes repeat every 251, so whole runs are copied
        // from two periods instead of each byte being worked out.
        static const std::array<char, 2 * 251> periods = [] {
            // Two periods are enough for a run from any offset: the largest start is 250 and the
            // longest run 251, so the last index used is 500 of the 501 available.
            std::array<char, 2 * 251> bytes{};
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<char>(k * 31 % 251);
            return bytes;
        }();
        for (std::streamsize i = 0; i < taken;) {
            const auto run = std::min<std::streamsize>(taken - i, 251);
            // Position 300 starts at offset 300 % 251 = 49, and both give the same byte: 49 * 31 %
            // 251 = 13 and 300 * 31 % 251 = 13. The offset counts from position, which must
            // therefore not move until the loop is done.
            std::memcpy(buffer + i, periods.data() + (position + i) % 251, static_cast<std::size_t>(run));
            i += run;
        }
        position += taken;
        return taken;
    }
    std::uint64_t getSize() override { return static_cast<std::uint64_t>(length); }

    // Digest of the first length bytes of the pattern, read through a stream of its own so that
    // the one to be uploaded is still at its start. Since content depends on position alone,
    // md5Of(21) is a well-formed digest that does not fit a 20-byte stream, which the mismatch
    // tests rely on.
    static std::string md5Of(std::int64_t length) {
        GeneratedStream stream(length);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        std::vector<char> block(1 << 16);
        // The end is reported as -1, so the loop tests for more than zero. A length of 0 leaves at
        // once and yields the digest of no bytes.
        for (std::streamsize got; (got = stream.read(block.data(), block.size())) > 0;)
            EVP_DigestUpdate(context, block.data(), static_cast<size_t>(got));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context, digest, &size);
        EVP_MD_CTX_free(context);
        return tools::digestToHex(digest, size * 2);
    }

    std::int64_t length;
    std::int64_t position = 0;
    int reads = 0;
    // Optional; called inside read on whichever thread is reading. Tests use it to interrupt the
    // driver or throw at a chosen block.
    std::function<void(int)> onRead;
};

// GoogleTest builds a new fixture for each test, so injected faults, ids, counts and interrupts do
// not carry over from one test to the next.
class LunderRawDriverTest : public ::testing::Test {
protected:
    LunderRawDriverTest()
        : certificates(folder.path() / "certificates"),
          service(certificates.ServerFile(), kKey, kAccount),
          resource(service.addResource("Backup")) {}

    // The base must end in a slash, because the two service paths are appended to it as they are.
    // One value sets all three time limits; a test that needs only one of them short has to fill
    // in a StorageConnection itself. An address the driver does not accept makes this throw
    // std::invalid_argument.
    std::unique_ptr<LunderRawDriver>
    driverFor(const std::string& base, const std::string& key = kKey, int timeoutSeconds = 2) {
        StorageConnection connection;
        connection.authorityFile = certificates.AuthorityFile().string();
        connection.connectSeconds = timeoutSeconds;
        connection.transferSeconds = timeoutSeconds;
        connection.stallSeconds = timeoutSeconds;
        return std::make_unique<LunderRawDriver>(kAccount, key, base + "ws",
                                                 base + "ws-storage/EndPointImpl", connection);
    }
    std::unique_ptr<LunderRawDriver> driver() { return driverFor(service.baseUrl()); }

    // The order of these members matters: they are initialised from top to bottom, the
    // certificates need the folder, the service needs the certificate file and the resource id
    // comes from the service. Destruction runs the other way, so the service ends before its
    // certificates and folder go.
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates;
    FakeStorageService service;
    // The id the service gave to "Backup", not the name; driver calls take this id.
    std::string resource;
};

TEST_F(LunderRawDriverTest, EveryOperationOfTheDriverRoundTrips) {
    // A second resource makes the lookup by name below choose between two.
    service.addResource("Other");
    service.setSpace(100, 9000);
    auto raw = driver();
    ASSERT_EQ(raw->getResourceIdByName("Backup"), resource);
    EXPECT_EQ(raw->getContainerInfo(), (std::pair<std::int64_t, std::int64_t>{100, 9000}));

    const FileInfoPtr top = raw->createTopFolder(u"top", resource);
    EXPECT_TRUE(top->folder);
    EXPECT_EQ(top->name, "top");
    const FileInfoPtr inner = raw->createFolder(u"inner é", top->id);
    const FileInfoPtr other = raw->createTopFolder(u"other", resource);
    // The folder goes from top into other and then up to the resource itself. It has to be out of
    // other by the time other is deleted, or it would be gone as well and the folder count near
    // the end would be 1.
    raw->moveFolder(inner->id, other->id);
    raw->moveTopFolder(inner->id, resource);
    raw->renameFolder(inner->id, u"renamed");
    EXPECT_EQ(raw->getFolderInfo(inner->id)->name, "renamed");

    // The file is placed straight into the service, so this test needs no upload. The service
    // takes folder ids as integers while the driver hands them out as strings, hence the
    // conversion.
    const std::string fileId =
        service.addFile(resource, std::stoi(top->id), "a.txt", 3, tools::computeMd5("abc"));
    raw->moveFile(fileId, other->id);
    raw->renameFile(fileId, u"b.txt");
    // The inner folder has already left other, so the file is its one entry and index 0 is
    // certain.
    EXPECT_EQ(raw->getFolder(other->id, 1).at(0)->name, "b.txt");
    raw->moveTopFile(fileId, resource);
    const FileInfoPtr file = raw->getFileInfo(fileId);
    EXPECT_EQ(file->name, "b.txt");
    EXPECT_EQ(file->md5, tools::computeMd5("abc"));
    EXPECT_EQ(file->size, 3);
    EXPECT_TRUE(file->date.has_value());

    const auto cache = raw->getResource(resource);
    EXPECT_TRUE(cache->hasFile(u"b.txt"));
    EXPECT_TRUE(cache->hasFolder(u"renamed"));
    EXPECT_EQ(cache->getFolder(u"top")->id, top->id);
    const auto topLevel = raw->getResource(resource, 0);
    // Four entries are left at the top: the folders top, other and renamed, and the file b.txt.
    // The checks on the first and last index expect folders to be listed before files.
    ASSERT_EQ(topLevel.size(), 4u);
    EXPECT_TRUE(topLevel[0]->folder);
    EXPECT_FALSE(topLevel[3]->folder);
    EXPECT_EQ(raw->getResource(resource, 2).size(), 3u);
    // Both things that were ever inside top, the inner folder and the file, have been moved out.
    EXPECT_TRUE(raw->getFolder(top->id, 3).empty());

    raw->deleteFile(fileId);
    raw->deleteFolder(other->id);
    EXPECT_EQ(service.files().size(), 0u);
    // The two left are top and renamed; the file was deleted by itself just before, so this delete
    // removes an empty folder.
    EXPECT_EQ(service.folders().size(), 2u);
    raw->emptyResource(resource);
    EXPECT_TRUE(service.folders().empty());
    EXPECT_TRUE(service.refusals().empty());
}

TEST_F(LunderRawDriverTest, ResourceNamesMatchExactlyAndTheFirstWins) {
    const std::string second = service.addResource("Backup");
    auto raw = driver();
    EXPECT_EQ(raw->getResourceIdByName("Backup"), resource);
    // Guards the check above: if the service gave both resources one id, finding the first would
    // prove nothing.
    EXPECT_NE(raw->getResourceIdByName("Backup"), second);
    try {
        raw->getResourceIdByName("backup");
        FAIL() << "a name of another case matched";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "LunderRawDriver::getResourceIdByName resource name not "
                                   "found. resourceName=backup");
    }
}

TEST_F(LunderRawDriverTest, FaultsBecomeTheirExceptions) {
    auto raw = driver();
    const int folderId = service.addFolder(resource, 0, "f");
    service.injectNext(StorageFault::ServiceFault);
    try {
        // No file f1 exists in the service; the injected fault decides the reply, so the id does
        // not matter.
        raw->moveFile("f1", std::to_string(folderId));
        FAIL() << "no fault";
    } catch (const LunderRawDriverException& error) {
        // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
        // The text is the operation in angle brackets, then the fault's words, then its detail.
        EXPECT_EQ(std::string(error.what())
                      .rfind("<moveFile>  injected service fault <ns1:StorageError", 0),
                  0u)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("StorageException"), std::string::npos);
    }
    service.injectNext(StorageFault::ServerFault);
    try {
        raw->deleteFolder(std::to_string(folderId));
        FAIL() << "no fault";
    } catch (const LunderRawDriverException&) {
        // Handlers are tried in order, so the more specific type stands first. Placed after
        // std::runtime_error, it could be shadowed and a wrong classification would pass unseen.
        FAIL() << "a server fault is no service fault";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("<deleteFolder>  injected server fault", 0), 0u);
    }
    // Each text is the prefix the message must have. For the HTML answer only the operation's name
    // is checked here; the full wording is checked in AFailedCallSaysWhatFailed.
    const struct {
        StorageFault fault;
        std::string text;
    } malformed[] = {
        {StorageFault::MissingId, "<createFolder> malformed reply"},
        {StorageFault::Html500, "<createFolder> "},
    };
    for (const auto& each : malformed) {
        service.injectNext(each.fault);
        try {
            raw->createFolder(u"x", std::to_string(folderId));
            FAIL() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(each.text, 0), 0u) << error.what();
        }
    }
    // The driver stays usable after every failure.
    EXPECT_EQ(raw->getFolderInfo(std::to_string(folderId))->name, "f");
}

// Each failure to get an answer says what failed, in the catalogue's words and then the
// cause, never an empty text after the operation's name.
TEST_F(LunderRawDriverTest, AFailedCallSaysWhatFailed) {
    auto raw = driverFor(service.baseUrl(), kKey, 1);
    const std::string folderId = std::to_string(service.addFolder(resource, 0, "f"));
    // An empty cause marks a fault the service itself worded, for which the connection sentence
    // must not appear. With a cause, the expected text is the operation, the connection sentence
    // and the cause in parentheses.
    const struct {
        StorageFault fault;
        std::string cause;
    } cases[] = {
        {StorageFault::Html500, "the service answered with HTTP status 500"},
        {StorageFault::ServerFault, ""},
    };
    for (const auto& each : cases) {
        service.injectNext(each.fault);
        try {
            raw->getFolderInfo(folderId);
            // ADD_FAILURE records the failure and goes on, so the remaining case still runs; FAIL
            // would leave the test here.
            ADD_FAILURE() << each.cause;
        } catch (const std::runtime_error& error) {
            // A fault the service sent keeps its own words.
            const std::string expected =
                each.cause.empty()
                    ? "<getFolderInfo>  injected server fault <reason>injected</reason>"
                    : "<getFolderInfo> " + kConnectionWords + " (" + each.cause + ")";
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    EXPECT_EQ(raw->getFolderInfo(folderId)->name, "f");
}

// Covers both ways out of the driver, an ordinary call and an upload, which must report the same
// code. Building the driver succeeds although nothing accepts connections at that port: the
// failure belongs to the first call.
TEST_F(LunderRawDriverTest, AnUnreachableServiceIsCode9911) {
    auto raw =
        driverFor("https://127.0.0.1:" + std::to_string(FakeStorageService::refusedPort()) + "/");
    try {
        raw->getContainerInfo();
        FAIL() << "no failure";
    } catch (const tools::SerializableException& error) {
        EXPECT_EQ(error.getCode(), 9911);
        EXPECT_EQ(std::string(error.what()),
                  "<getContainerInfo> " + kConnectionWords + " (Connection refused)");
    }
    try {
        raw->createEmptyFile(u"e.txt", resource, true);
        FAIL() << "no failure";
    } catch (const tools::SerializableException& error) {
        EXPECT_EQ(error.getCode(), 9911);
    }
}

TEST_F(LunderRawDriverTest, AStalledServiceEndsTheCallAtItsTimeOut) {
    auto raw = driverFor(service.baseUrl(), kKey, 1);
    service.injectNext(StorageFault::Stall);
    const auto start = std::chrono::steady_clock::now();
    try {
        raw->getContainerInfo();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "<getContainerInfo> " + kConnectionWords + " (the service sent no answer)");
    }
    // The time-out, then at most the runtime's five seconds waiting for the TLS goodbye.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    service.injectNext(StorageFault::Stall);
    EXPECT_ANY_THROW(raw->createEmptyFile(u"e.txt", resource, true));
    // Measured from the same start as the check above, so this limit covers both stalled calls
    // together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
}

// A stop ends a call the service does not answer at once, not at the call's time-out, and
// a later call after the stop is cleared is answered.
TEST_F(LunderRawDriverTest, AStopEndsACallTheServiceStallsAtOnce) {
    // With limits of 60 seconds, a call that ends within the 10 seconds checked below can only
    // have been ended by the stop, not by a time-out.
    auto raw = driverFor(service.baseUrl(), kKey, 60);
    service.injectNext(StorageFault::Stall);
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        // The deadline keeps the thread from polling for ever if the call never arrives. The
        // interrupt is sent in either case, so the main thread is not left waiting for its own
        // limit.
        const auto deadline = start + std::chrono::seconds(20);
        // The request is read whole; the reply is what never comes.
        while (service.stalledCalls() < 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        raw->interrupt();
    });
    try {
        raw->getContainerInfo();
        // Must not be FAIL, which returns from the test: destroying a std::thread that was not
        // joined ends the whole process.
        ADD_FAILURE() << "not stopped";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kOperationStopped);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    raw->clearInterrupt();
    // This test sets no space figures, so the first number is zero. What matters is that the
    // driver gets an answer again after the clear.
    EXPECT_EQ(raw->getContainerInfo().first, 0);
}

// The stranger knows the right key and account, so its certificate is the one thing that differs.
// The zero counts show that the connection is dropped before a call or an upload reaches it,
// rather than after the answer.
TEST_F(LunderRawDriverTest, AnotherAuthoritysCertificateIsRefused) {
    FakeStorageService stranger(certificates.UntrustedServerFile(), kKey, kAccount);
    stranger.addResource("Backup");
    auto raw = driverFor(stranger.baseUrl());
    EXPECT_ANY_THROW(raw->getResourceIdByName("Backup"));
    EXPECT_ANY_THROW(raw->createEmptyFile(u"e.txt", "r1", true));
    EXPECT_EQ(stranger.soapCalls(), 0);
    EXPECT_TRUE(stranger.uploadTargets().empty());
}

TEST_F(LunderRawDriverTest, PlainHttpOutsideTheLoopbackIsRefused) {
    // One address for each reason to refuse: plain HTTP to another host, a scheme that is not HTTP
    // even on the loopback, and a host with a space in it. The constructor throws, so no request
    // is needed to find out.
    for (const std::string base : {"http://storage.example/", "ftp://127.0.0.1/", "https://a b/"})
        EXPECT_THROW(driverFor(base), std::invalid_argument) << base;
    EXPECT_NO_THROW(driverFor("http://127.0.0.1:1/"));
}

TEST_F(LunderRawDriverTest, UnsafeRemoteNamesAreRefusedWhenFillingTheCache) {
    auto raw = driver();
    for (const std::string name : {"..", ".", "a/b", "a\\b"}) {
        // A service of its own for each name, so that the load meets one bad entry and the message
        // must name that one. The load as a whole fails; the entry is not skipped.
        FakeStorageService bad(certificates.ServerFile(), kKey, kAccount);
        const std::string id = bad.addResource("Backup");
        bad.addFolder(id, 0, name);
        auto badDriver = driverFor(bad.baseUrl());
        try {
            badDriver->getResource(id);
            FAIL() << name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "<getResource> refused name: " + name);
        }
    }
}

// Paths in the cache are joined with a slash whatever the folder name ends in. A join that took
// the colon for a drive prefix would give notes:a.txt, which would no longer lie below its folder.
TEST_F(LunderRawDriverTest, AFolderNameEndingInAColonKeepsItsChildrenInside) {
    const int notes = service.addFolder(resource, 0, "notes:");
    service.addFile(resource, notes, "a.txt", 3, tools::computeMd5("abc"));
    service.addFolder(resource, notes, "b");
    // The driver is a temporary and is destroyed at the end of this statement, so the cache must
    // be usable without it.
    const auto cache = driver()->getResource(resource);
    EXPECT_TRUE(cache->hasFile(u"notes:/a.txt"));
    EXPECT_TRUE(cache->hasFolder(u"notes:/b"));
    EXPECT_FALSE(cache->hasFile(u"notes:a.txt"));
    EXPECT_EQ(cache->getChildPaths(u"notes:"),
              (std::vector<std::u16string>{u"notes:/a.txt", u"notes:/b"}));
}

// Two entries of one name in one folder would merge into one path, whose record then
// names only one of them: later changes would reach the wrong item.
TEST_F(LunderRawDriverTest, TwoEntriesOfOneNameInAFolderAreRefused) {
    struct Case {
        const char* what;
        bool firstIsFolder;
        bool secondIsFolder;
        bool atTop;
    };
    for (const Case each :
         {Case{"two folders at the top", true, true, true},
          Case{"a folder and a file at the top", true, false, true},
          Case{"two files at the top", false, false, true},
          Case{"two folders below", true, true, false},
          Case{"a folder and a file below", true, false, false},
          Case{"two files below", false, false, false}}) {
        // A new service for each case; entries left from an earlier one would cause the refusal by
        // themselves.
        FakeStorageService bad(certificates.ServerFile(), kKey, kAccount);
        const std::string id = bad.addResource("Backup");
        // Parent 0 stands for the top of the resource; the cases below the top put both entries
        // into a folder p.
        const int parent = each.atTop ? 0 : bad.addFolder(id, 0, "p");
        const auto add = [&](bool isFolder) {
            if (!isFolder) {
                bad.addFile(id, parent, "x", 1, tools::computeMd5("a"));
                return;
            }
            // Each folder x gets a file inside, so the clash is also met by folders that have
            // content to merge.
            bad.addFile(id, bad.addFolder(id, parent, "x"), "inner.txt", 1, tools::computeMd5("a"));
        };
        add(each.firstIsFolder);
        add(each.secondIsFolder);
        try {
            driverFor(bad.baseUrl())->getResource(id);
            ADD_FAILURE() << each.what;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "<getResource> refused name: x") << each.what;
        }
    }
}

// A local name the tree refuses once loaded (a backslash is an ordinary character of a
// file name here) must not reach the service, or no later load of the resource succeeds.
TEST_F(LunderRawDriverTest, NamesTheTreeWouldRefuseNeverReachTheService) {
    auto raw = driver();
    // The resource holds one valid folder and no file, which makes the counts at the end exact.
    const int folderId = service.addFolder(resource, 0, "docs");
    const std::string parent = std::to_string(folderId);
    const int filesBefore = static_cast<int>(service.files().size());
    for (const std::u16string name : {u"a\\b.txt", u"..", u".", u""}) {
        const std::string shown = tools::toUtf8(name);
        EXPECT_THROW(raw->createEmptyFile(name, parent, false), std::invalid_argument) << shown;
        EXPECT_THROW(raw->createEmptyFile(name, resource, true), std::invalid_argument) << shown;
        EXPECT_THROW(raw->createFolder(name, parent), std::invalid_argument) << shown;
        EXPECT_THROW(raw->createTopFolder(name, resource), std::invalid_argument) << shown;
        EXPECT_THROW(raw->renameFolder(parent, name), std::invalid_argument) << shown;
    }
    const auto file = raw->createEmptyFile(u"kept.txt", parent, false);
    EXPECT_THROW(raw->renameFile(file->id, u"a\\b.txt"), std::invalid_argument);
    // One more file than before, kept.txt, although every refused creation and rename was tried
    // first. The single folder left is docs, and the load below shows that it still has its name.
    EXPECT_EQ(service.files().size(), static_cast<std::size_t>(filesBefore + 1));
    EXPECT_EQ(service.folders().size(), 1u);
    const auto cache = raw->getResource(resource);
    EXPECT_TRUE(cache->hasFile(u"docs/kept.txt"));
    EXPECT_TRUE(cache->hasFolder(u"docs"));
}

// One reply holds a tree about a thousand deep at most; a deeper one is read in parts,
// every file and folder in its place.
TEST_F(LunderRawDriverTest, AFolderTreeNestedTooDeepForOneReplyIsReadInParts) {
    const std::string md5 = tools::computeMd5("a");
    service.addFile(resource, 0, "top.txt", 1, md5);
    const int side = service.addFolder(resource, 0, "side");
    service.addFile(resource, side, "s.txt", 1, md5);
    std::u16string path;
    std::u16string middle;
    int parent = 0;
    // Builds one chain of 1200 folders, all named d, so the path is 1200 names joined by 1199
    // slashes. The file at level 600 lies within the depth one reply can hold and bottom.txt lies
    // beyond it, so both sides of the cut are checked.
    for (int level = 0; level < 1200; ++level) {
        parent = service.addFolder(resource, parent, "d");
        path += level == 0 ? u"d" : u"/d";
        if (level == 600) {
            service.addFile(resource, parent, "m.txt", 1, md5);
            middle = path;
        }
    }
    service.addFile(resource, parent, "bottom.txt", 1, md5);
    auto raw = driver();
    const auto cache = raw->getResource(resource);
    EXPECT_TRUE(cache->hasFile(u"top.txt"));
    EXPECT_TRUE(cache->hasFile(u"side/s.txt"));
    EXPECT_TRUE(cache->hasFile(middle + u"/m.txt"));
    EXPECT_TRUE(cache->hasFolder(path));
    EXPECT_TRUE(cache->hasFile(path + u"/bottom.txt"));
    EXPECT_EQ(cache->getChildPaths(path), std::vector<std::u16string>{path + u"/bottom.txt"});
    // Reading in parts must leave the driver fit for ordinary calls.
    EXPECT_EQ(raw->getContainerInfo().first, 0);
}

// A stop ends the reading of a deep tree at its next call, not after the last of them.
TEST_F(LunderRawDriverTest, AStopEndsTheReadingOfADeepTreeInParts) {
    int parent = 0;
    for (int level = 0; level < 1200; ++level)
        parent = service.addFolder(resource, parent, "d");
    auto raw = driver();
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waiting for the fifth call puts the stop in the middle of the reading. The pause is
        // short because the calls follow each other quickly and a slow poll could miss the window.
        while (service.soapCalls() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        raw->interrupt();
    });
    try {
        raw->getResource(resource);
        ADD_FAILURE() << "not stopped";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kOperationStopped);
    }
    stopper.join();
    // The bound is loose on purpose: further calls may pass between the fifth and the moment the
    // stop takes effect.
    EXPECT_LT(service.soapCalls(), 100);
    // The call the stop abandoned may still reach the service: count from once it has.
    int before = service.soapCalls();
    // Waits until the count has stayed the same for three polls in a row, about 150 milliseconds.
    // Any change starts the waiting again, and before ends up as the settled count.
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int now = service.soapCalls();
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    // Stopped before it starts, the reading makes no call past the first reply.
    EXPECT_THROW(raw->getResource(resource), tools::FileException);
    // The stop was not cleared, so the reading is refused again; one call is allowed for, since
    // the stop may be noticed only after the first reply.
    EXPECT_LE(service.soapCalls(), before + 1);
    raw->clearInterrupt();
    EXPECT_TRUE(raw->getResource(resource)->hasFolder(u"d/d/d"));
}

TEST_F(LunderRawDriverTest, UploadsPassTheServletsChecks) {
    auto raw = driver();
    const int folderId = service.addFolder(resource, 0, "docs");
    const auto local = folder.Write("local/a b é.txt", "hello world");
    // The last argument tells which kind of id the parent is: false for a folder, true for the
    // resource itself. With true the request goes out as putTopFile, as the second target shows.
    const FileInfoPtr uploaded =
        raw->putFile(folder.Wide("local/a b é.txt"), std::to_string(folderId), false);
    EXPECT_EQ(uploaded->name, "a b é.txt");
    EXPECT_EQ(uploaded->size, 11);
    EXPECT_EQ(uploaded->md5, tools::computeMd5("hello world"));
    EXPECT_TRUE(uploaded->date.has_value());
    const FileInfoPtr empty = raw->createEmptyFile(u"empty.txt", resource, true);
    EXPECT_EQ(empty->size, 0);
    // Has to be an assertion that ends the test, because the next lines index into the list.
    ASSERT_EQ(service.uploadTargets().size(), 2u);
    // The name travels as percent-encoded UTF-8: a space becomes %20 and é, two bytes in UTF-8,
    // becomes %C3%A9.
    EXPECT_NE(service.uploadTargets()[0].find("filename=a%20b%20%C3%A9.txt"), std::string::npos);
    EXPECT_NE(service.uploadTargets()[0].find("accountid=acc%207%26x%3D1"), std::string::npos);
    EXPECT_NE(service.uploadTargets()[1].find("method=putTopFile"), std::string::npos);
    // The message is evaluated only if the check fails, so at(0) is not reached on an empty list.
    EXPECT_TRUE(service.refusals().empty()) << service.refusals().at(0);
    EXPECT_THROW(raw->putFile(folder.Wide("local/missing.txt"), resource, true),
                 std::invalid_argument);
}

TEST_F(LunderRawDriverTest, A200MegabyteUploadPassesTheChecks) {
    // 200 * 1048576 = 209715200 bytes, generated twice: once for the digest and once for the
    // transfer.
    constexpr std::int64_t length = 200LL << 20;
    auto raw = driver();
    const FileInfoPtr uploaded =
        raw->putFile(std::make_shared<GeneratedStream>(length), u"big.bin", length,
                     GeneratedStream::md5Of(length), resource, true);
    EXPECT_EQ(uploaded->size, length);
    EXPECT_TRUE(service.refusals().empty());
}

TEST_F(LunderRawDriverTest, InterruptEndsTheUploadWithinOneBlockAndRefusesLaterOnes) {
    constexpr std::int64_t length = 64LL << 20;
    auto raw = driver();
    auto stream = std::make_shared<GeneratedStream>(length);
    // The interrupt comes from another thread, as in real use, but is joined before the read
    // returns. The stop is therefore set before the third block is handed over, and the count of
    // exactly 3 reads below does not depend on timing.
    stream->onRead = [&](int reads) {
        if (reads == 3)
            std::thread([&] { raw->interrupt(); }).join();
    };
    try {
        raw->putFile(stream, u"big.bin", length, GeneratedStream::md5Of(length), resource, true);
        FAIL() << "not stopped";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), 4);
        EXPECT_EQ(std::string(error.what()).rfind("stopped operation", 0), 0u);
    }
    EXPECT_EQ(stream->reads, 3);
    // The stop outlasts the upload it ended, which is why the next upload is refused too.
    EXPECT_TRUE(raw->isInterrupted());
    auto later = std::make_shared<GeneratedStream>(5);
    try {
        raw->putFile(later, u"small.bin", 5, GeneratedStream::md5Of(5), resource, true);
        FAIL() << "not refused";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), 4);
    }
    // Refused before its source is touched, not after a first block.
    EXPECT_EQ(later->reads, 0);
    EXPECT_TRUE(service.uploadTargets().empty());
    // A new run clears the stop.
    raw->clearInterrupt();
    EXPECT_EQ(raw->putFile(std::make_shared<GeneratedStream>(5), u"small.bin", 5,
                           GeneratedStream::md5Of(5), resource, true)
                  ->size,
              5);
}

TEST_F(LunderRawDriverTest, InterruptEndsAnUploadThePeerStoppedReading) {
    // Far more than socket buffers can be expected to take, so the sender ends up waiting on a
    // peer that does not read. The stop has to wake it from that wait, since no further block is
    // read at which it could be noticed.
    constexpr std::int64_t length = 64LL << 20;
    auto raw = driver();
    service.injectNext(StorageFault::Stall);
    std::thread stopper([&] {
        // Gives the upload time to get stuck, yet comes well before the driver's limit of 2
        // seconds, which would end the upload with a different failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        raw->interrupt();
    });
    try {
        raw->putFile(std::make_shared<GeneratedStream>(length), u"big.bin", length,
                     GeneratedStream::md5Of(length), resource, true);
        FAIL() << "not stopped";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), 4);
    }
    stopper.join();
}

// A service that stops taking a file fails that upload once no byte moved for the stall
// time; the driver goes on with the next file.
TEST_F(LunderRawDriverTest, AnUploadThatMovesNoByteForTheStallTimeFailsAlone) {
    constexpr std::int64_t length = 16LL << 20;
    // Built by hand instead of through driverFor, which would shorten the connection and transfer
    // limits as well; here only the stall limit is short.
    StorageConnection connection;
    connection.authorityFile = certificates.AuthorityFile().string();
    connection.stallSeconds = 1;
    const std::string base = service.baseUrl();
    LunderRawDriver raw(kAccount, kKey, base + "ws", base + "ws-storage/EndPointImpl", connection);
    service.injectNext(StorageFault::StallUpload);
    const auto start = std::chrono::steady_clock::now();
    try {
        raw.putFile(std::make_shared<GeneratedStream>(length), u"big.bin", length,
                    GeneratedStream::md5Of(length), resource, true);
        FAIL() << "not failed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "<putTopFile> the service took no byte of the file for 1 seconds");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // A stall is the failure of one upload and must not count as a stop, or the next file would be
    // refused.
    EXPECT_FALSE(raw.isInterrupted());
    const auto sent = raw.putFile(std::make_shared<GeneratedStream>(5), u"small.bin", 5,
                                  GeneratedStream::md5Of(5), resource, true);
    EXPECT_EQ(sent->size, 5);
    // Nothing of big.bin was stored, not even a part.
    ASSERT_EQ(service.files().size(), 1u);
    EXPECT_EQ(service.files()[0].name, "small.bin");
}

TEST_F(LunderRawDriverTest, UploadRepliesBecomeTheirFailures) {
    auto raw = driver();
    service.injectNext(StorageFault::NotEnoughSpace);
    try {
        raw->createEmptyFile(u"full.txt", resource, true);
        FAIL() << "no failure";
    } catch (const tools::FileException& error) {
        // Lack of space is reported as a FileException carrying the file's name, so that a caller
        // can tell it from a reply that could not be read.
        EXPECT_EQ(error.getCode(), 28);
        EXPECT_EQ(error.getPath1(), u"full.txt");
    }
    service.injectNext(StorageFault::Html500);
    try {
        raw->createEmptyFile(u"x.txt", resource, true);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        // An upload quotes the unexpected body, unlike the other calls, which report the HTTP
        // status for the same fault.
        EXPECT_EQ(std::string(error.what()).rfind("<putTopFile> expected response : <html>", 0), 0u)
            << error.what();
    }
    for (const StorageFault fault : {StorageFault::MissingId, StorageFault::BadSize}) {
        service.injectNext(fault);
        try {
            raw->createEmptyFile(u"x.txt", resource, true);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "<putTopFile> malformed reply");
        } catch (const std::exception& error) {
            // Catches what is not a std::runtime_error. The standard conversions such as
            // std::stoll throw std::invalid_argument or std::out_of_range, which are not, so a raw
            // parsing error that escaped would show up here.
            ADD_FAILURE() << error.what();
        }
    }
    service.injectNext(StorageFault::HugeReply);
    try {
        raw->createEmptyFile(u"x.txt", resource, true);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        // Replies are limited to 1 MiB (1048576 bytes). This message names putFile even though the
        // file goes to the top, unlike the others in this test.
        EXPECT_STREQ(error.what(), "<putFile> the reply is larger than 1048576 bytes");
    }
    service.injectNext(StorageFault::DeepReply);
    try {
        raw->createEmptyFile(u"x.txt", resource, true);
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        // Deep nesting must end as an ordinary unexpected reply. The failure output is cut to 80
        // characters because the quoted body can be long.
        EXPECT_EQ(std::string(error.what()).rfind("<putTopFile> expected response : <a><a>", 0), 0u)
            << std::string(error.what()).substr(0, 80);
    }
    auto wrongKey = driverFor(service.baseUrl(), "another key");
    EXPECT_THROW(wrongKey->createEmptyFile(u"x.txt", resource, true), LunderRawDriverException);
    // The wrong key accounts for the one refusal, so the service accepted the requests before it
    // and their failures came from the injected replies.
    EXPECT_EQ(service.refusals(), std::vector<std::string>{"putTopFile: token"});
}

TEST_F(LunderRawDriverTest, TheDeclaredSizeAndDigestDescribeTheBytesSent) {
    auto raw = driver();
    // A source shorter than declared ends the upload before the servlet sees all of it.
    EXPECT_THROW(raw->putFile(std::make_shared<GeneratedStream>(10), u"s.bin", 20,
                              GeneratedStream::md5Of(20), resource, true),
                 std::runtime_error);
    // A source longer than declared (a file that grew) is reported, not stored as whole.
    EXPECT_THROW(raw->putFile(std::make_shared<GeneratedStream>(30), u"l.bin", 20,
                              GeneratedStream::md5Of(20), resource, true),
                 std::runtime_error);
    // A digest that does not describe the content is refused by the service.
    EXPECT_THROW(raw->putFile(std::make_shared<GeneratedStream>(20), u"d.bin", 20,
                              GeneratedStream::md5Of(21), resource, true),
                 LunderRawDriverException);
    // A source that fails keeps its own exception, raised after the transfer ended.
    auto failing = std::make_shared<GeneratedStream>(1 << 20);
    // Throws on the second read, when one block has already been handed over, so the failure falls
    // inside a running transfer.
    failing->onRead = [](int reads) {
        if (reads == 2)
            throw tools::FileException("Failed to read from source", u"src", 5);
    };
    try {
        raw->putFile(failing, u"f.bin", 1 << 20, GeneratedStream::md5Of(1 << 20), resource, true);
        FAIL() << "no failure";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), 5);
    }
    EXPECT_TRUE(raw->createEmptyFile(u"after.txt", resource, true) != nullptr);
}

// A digest that was taken before the content changed must not go with the whole
// content: the upload ends before its last byte, the file stored before stays as it was.
TEST_F(LunderRawDriverTest, ContentThatIsNotWhatItsDigestSaysNeverReachesTheServiceWhole) {
    auto raw = driver();
    service.addFile(resource, 0, "d.bin", 7, tools::computeMd5("earlier"));
    // Three shapes of upload: no byte at all, where there is no last byte to hold back; a few
    // bytes that fit one read; and 3 MiB, for which the digest builds up over many blocks.
    for (const std::int64_t length : {std::int64_t{0}, std::int64_t{5}, std::int64_t{3} << 20}) {
        SCOPED_TRACE(length);
        try {
            raw->putFile(std::make_shared<GeneratedStream>(length), u"d.bin", length,
                         GeneratedStream::md5Of(length + 1), resource, true);
            ADD_FAILURE() << "no failure";
        } catch (const DigestMismatchException& error) {
            EXPECT_STREQ(error.what(), ("<putTopFile> the content does not have the digest " +
                                        GeneratedStream::md5Of(length + 1) +
                                        " declared for it: it changed after it was digested")
                                           .c_str());
        }
        // No refusal is recorded, so the mismatch was found by the driver and not by the service's
        // own check.
        EXPECT_TRUE(service.refusals().empty()) << service.refusals().at(0);
        ASSERT_EQ(service.files().size(), 1u);
        EXPECT_EQ(service.files()[0].md5, tools::computeMd5("earlier"));
    }
    const std::int64_t length = 3 << 20;
    // The same name and stream with the right digest go through, which shows that the digest alone
    // caused the failures above.
    EXPECT_EQ(raw->putFile(std::make_shared<GeneratedStream>(length), u"d.bin", length,
                           GeneratedStream::md5Of(length), resource, true)
                  ->md5,
              GeneratedStream::md5Of(length));
}

TEST(StorageDateTest, UploadDatesReadEveryZoneForm) {
    // Expected values are seconds since 1970 in UTC, and nullopt means the text is refused. 10:00
    // at +01:00 is 09:00 UTC, so it equals the Z form, while 23:30 at -01:00 passes midnight to
    // 00:30 on the 5th. A missing zone is read as UTC and a fraction is dropped. The year 2100
    // needs more than 31 bits. Days that do not exist, such as 29 February 2011, and offsets such
    // as +15:00 or +01:60 are refused instead of being carried over.
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2010-03-04T10:00:00+01:00", 1267693200}, {"2010-03-04T10:00:00-05:00", 1267714800},
        {"2010-03-04T23:30:00-01:00", 1267749000}, {"2010-03-04T09:00:00Z", 1267693200},
        {"2010-03-04T10:00:00+0100", 1267693200},  {"2010-03-04T09:00:00.5", 1267693200},
        {"2100-01-01T00:00:00Z", 4102444800},      {"", std::nullopt},
        {"2010-03-04 10:00:00", std::nullopt},     {"2010-03-04T10:00:00+1", std::nullopt},
        {"2012-02-29T00:00:00Z", 1330473600},      {"2011-02-29T00:00:00Z", std::nullopt},
        {"2010-04-31T00:00:00Z", std::nullopt},    {"2010-03-04T10:00:00+15:00", std::nullopt},
        {"2010-03-04T10:00:00+01:60", std::nullopt}, {"2010-03-04T10:00:00-9959", std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(parseDate(each.text), each.seconds) << each.text;
}

} // namespace
} // namespace tvn::ombrel
