// Uploads of file contents to the storage servlet: one HTTP PUT per file.
#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/storage/lunder_oat.h"
#include "kessaro_adapter/storage/lunder_raw_driver.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/text/xml_parse.h"

#include <boost/lexical_cast.hpp>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <tinyxml.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tvn::ombrel {

namespace {

// The servlet answers with one small element; anything far larger is no answer of its.
constexpr std::size_t kLargestReply = 1 << 20;

// The MD5 of an upload's body, made beside the transfer: each block is copied and digested
// on a thread of its own while libcurl sends it, so the transfer's thread pays only the
// copy. A body of one block is digested in place, without a thread.
class BodyDigest {
public:
    // OpenSSL can be set up without MD5, as in FIPS mode, so a refused digest throws here just as
    // a failed allocation does. No thread runs yet, so a throwing constructor leaves none to join.
    BodyDigest() : context(EVP_MD_CTX_new()) {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
            throw std::runtime_error("digest is not available");
    }
    // The worker has to be joined before the members it uses are destroyed. The stop flag is set
    // under the lock, or the worker could test it just before, miss the notification and sleep for
    // good. A block still queued is digested first, so the join may wait for that one block. After
    // a body of one block no thread exists and there is nothing to join.
    ~BodyDigest() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable())
            worker.join();
    }
    BodyDigest(const BodyDigest&) = delete;
    BodyDigest& operator=(const BodyDigest&) = delete;

    // The next bytes of the body; they may be overwritten once this returns.
    void add(const char* bytes, std::size_t count) {
        // Started by the first block that is not the last. Calls to add() and finish() must not
        // overlap, since the thread handle and the index of the next block are used without the
        // lock.
        if (!worker.joinable())
            worker = std::thread([this] { digestQueued(); });
        // Copied while the worker still digests the block before.
        std::vector<char>& block = blocks[next];
        // Two blocks take turns: the first call fills block 0, the second block 1, the third block
        // 0 again. Each call waits for the worker to let go of the block before it queues its own,
        // so by the third call nobody reads block 0 any longer and it may be overwritten.
        block.assign(bytes, bytes + count);
        next = 1 - next;
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return queued == nullptr; });
        queued = &block;
        changed.notify_all();
    }

    // Lower-case hexadecimal, of every byte added and then these last ones.
    std::string finish(const char* bytes, std::size_t count) {
        {
            // Once nothing is queued the worker only sleeps, so the context can be used below
            // without the lock. Finalizing closes the context: call this once, with no add() after
            // it.
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return queued == nullptr; });
        }
        EVP_DigestUpdate(context.get(), bytes, count);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        return tools::md5ToHex(digest);
    }

private:
    void digestQueued() {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return queued != nullptr || stopping; });
            if (queued == nullptr)
                return;
            // The pointer stays set while the block is digested, because add() and finish() take a
            // null to mean that both the block and the context are free. It is cleared only after
            // the update has returned, and under the lock.
            const std::vector<char>* block = queued;
            guard.unlock();
            EVP_DigestUpdate(context.get(), block->data(), block->size());
            guard.lock();
            queued = nullptr;
            changed.notify_all();
        }
    }

    struct ContextDeleter {
        void operator()(EVP_MD_CTX* digest) const { EVP_MD_CTX_free(digest); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context;
    std::vector<char> blocks[2];
    int next = 0;
    std::mutex lock;
    std::condition_variable changed;
    // The block the worker digests or is about to; empty when it waits.
    const std::vector<char>* queued = nullptr;
    bool stopping = false;
    std::thread worker;
};

// Percent-encodes one query value, so that a name like "a&b.txt" goes as "a%26b.txt" and does not
// begin a parameter of its own. The text belongs to libcurl and has to go back through curl_free,
// hence the copy.
std::string escaped(CURL* handle, const std::string& value) {
    char* text = curl_easy_escape(handle, value.data(), static_cast<int>(value.size()));
    if (text == nullptr)
        throw std::bad_alloc();
    std::string result(text);
    curl_free(text);
    return result;
}

// Builds the record from the reply's element; the method name serves only the error text. An empty
// id is refused, and so is a bad size: "12x" fails the conversion, while "-5" converts and is
// caught by its sign.
FileInfoPtr parseXmlFileInfo(const TiXmlElement* element, const std::string& methodName) {
    dbg::CallTracer tracer("tvn::ombrel::LunderRawDriver::parseXmlFileInfo");
    auto info = std::make_shared<FileInfo>();
    info->id = tools::readAttribute(element, "Id", "", true);
    if (info->id.empty())
        throw std::runtime_error("<" + methodName + "> malformed reply");
    info->name = tools::readAttribute(element, "Name", "", true);
    info->md5 = tools::readAttribute(element, "Md5", "", true);
    info->date = parseDate(tools::readAttribute(element, "Date", "", true));
    // Only the exact text "true" sets the flag; "True" or "1" leaves it false.
    info->shared = tools::readAttribute(element, "Shared", "", true) == "true";
    // A size that is no count of bytes is a broken reply, reported as one.
    if (!boost::conversion::try_lexical_convert(tools::readAttribute(element, "Size", "0", true),
                                                info->size) ||
        info->size < 0)
        throw std::runtime_error("<" + methodName + "> malformed reply");
    return info;
}

} // namespace

// What the libcurl callbacks share with the upload; nothing thrown inside a callback
// crosses libcurl: it is kept here and thrown once the transfer has ended.
struct LunderRawDriver::UploadTransfer {
    LunderRawDriver* driver = nullptr;
    std::shared_ptr<dao::IInputStream> source;
    // Bytes of the declared size not yet handed to libcurl. It starts at the full size, and
    // reaching zero marks the block just read as the last.
    std::int64_t owed = 0;
    std::exception_ptr failure;
    bool endedEarly = false;
    std::string reply;
    // No byte either way for this long fails the file; kept here because libcurl's own
    // low-speed check averages over seconds and ends a stall late.
    std::chrono::seconds stallTime{300};
    // No count reported by libcurl is -1, so the first progress call counts as movement and starts
    // the stall clock there.
    curl_off_t lastSent = -1;
    curl_off_t lastReceived = -1;
    std::chrono::steady_clock::time_point lastMoved = std::chrono::steady_clock::now();
    bool stalled = false;
    // The digest of the bytes sent, checked against the declared one before the last of
    // them goes: a file that changed after it was digested never reaches the service whole.
    BodyDigest sentDigest;
    std::string declaredMd5;
    bool digestDiffers = false;

    // False once the bytes sent, the last of them included, lack the declared digest.
    bool digestSent(const char* bytes, std::size_t count) {
        // The block at hand is already subtracted. A body of 1048576 bytes read in two blocks of
        // 524288 leaves 524288 owed after the first, which is queued, and 0 after the second,
        // which closes the digest while that block is still unsent.
        if (owed > 0) {
            sentDigest.add(bytes, count);
            return true;
        }
        // Compared as text with lower-case hexadecimal, so the same digest declared in upper case
        // would count as different.
        digestDiffers = sentDigest.finish(bytes, count) != declaredMd5;
        return !digestDiffers;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* context) noexcept {
        auto* transfer = static_cast<UploadTransfer*>(context);
        if (transfer == nullptr)
            return 0;
        try {
            if (transfer->driver->isInterrupted())
                return CURL_READFUNC_ABORT;
            // Asks for no more than is owed: a buffer of 524288 bytes with 1000 owed asks for
            // 1000. The unsigned comparison relies on the owed count not being negative, which
            // putFile() ensures by refusing such sizes.
            const auto wanted =
                static_cast<std::int64_t>(std::min<std::uint64_t>(size * count, transfer->owed));
            // Zero tells libcurl that the body is complete. For a declared size of 0 this returns
            // before the source is touched, so createEmptyFile() can pass none.
            if (wanted == 0)
                return 0;
            const std::streamsize got =
                transfer->source ? transfer->source->read(buffer, wanted) : -1;
            // Bytes are still owed here, so an end or an error of the source means a body too
            // short. Returning 0 would look like a regular end to libcurl, hence the abort.
            if (got <= 0) {
                transfer->endedEarly = true;
                return CURL_READFUNC_ABORT;
            }
            // Must come before digestSent(), which knows the last block by nothing being owed.
            transfer->owed -= got;
            if (!transfer->digestSent(buffer, static_cast<std::size_t>(got)))
                return CURL_READFUNC_ABORT;
            return static_cast<size_t>(got);
        } catch (...) {
            transfer->failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    // Also called while the peer takes nothing, so a stop ends a stalled transfer too.
    static int progress(void* context, curl_off_t, curl_off_t received, curl_off_t,
                        curl_off_t sent) noexcept {
        auto* transfer = static_cast<UploadTransfer*>(context);
        try {
            if (transfer->driver->isInterrupted())
                return 1;
            const auto now = std::chrono::steady_clock::now();
            // Movement in either direction restarts the clock. With a stall time of 300 seconds, a
            // call 299 seconds after the last movement lets the transfer go on and one at 300 ends
            // it. The steady clock keeps changes of the system time out of this.
            if (sent != transfer->lastSent || received != transfer->lastReceived) {
                transfer->lastSent = sent;
                transfer->lastReceived = received;
                transfer->lastMoved = now;
                return 0;
            }
            transfer->stalled = now - transfer->lastMoved >= transfer->stallTime;
            return transfer->stalled ? 1 : 0;
        } catch (...) {
            transfer->failure = std::current_exception();
            return 1;
        }
    }

    static size_t write(char* data, size_t size, size_t count, void* context) noexcept {
        auto* transfer = static_cast<UploadTransfer*>(context);
        try {
            // Tested before the append, so the stored reply stays within 1048576 bytes; one of
            // exactly that length still passes. Returning 0 for a block with bytes makes libcurl
            // fail the transfer, and putFile() then throws the exception kept here.
            if (transfer->reply.size() + size * count > kLargestReply)
                throw std::runtime_error("<putFile> the reply is larger than " +
                                         std::to_string(kLargestReply) + " bytes");
            transfer->reply.append(data, size * count);
            return size * count;
        } catch (...) {
            transfer->failure = std::current_exception();
            return 0;
        }
    }

    // Whether the source still holds bytes past the declared size.
    bool sourceHasMore() {
        if (!source)
            return false;
        // The probe takes a byte away from the source, so it must wait until the transfer has
        // ended.
        char extra = 0;
        return source->read(&extra, 1) > 0;
    }
};

LocalContent openLocalContent(const std::u16string& localPath) {
    const std::filesystem::path native = tools::toNativePath(localPath);
    std::error_code error;
    // With the error_code form a failed lookup gives false instead of a filesystem_error, so a
    // missing path, a directory and a path that cannot be examined all end in the same exception.
    if (!std::filesystem::is_regular_file(native, error))
        throw std::invalid_argument("LunderRawDriver::putFile : the file doesn't exist = " +
                                    tools::toUtf8(localPath));
    LocalContent content;
    // Size, digest and stream come from three separate looks at the file. A change between them
    // goes unnoticed here and shows up during the upload: as a differing digest, as a body too
    // short or as bytes left over.
    content.size = static_cast<std::int64_t>(std::filesystem::file_size(native));
    content.md5 = tools::computeFileMd5(localPath);
    content.stream = std::make_shared<diskfiledao::InputDiskFileStream>(localPath);
    return content;
}

FileInfoPtr LunderRawDriver::putFile(const std::u16string& localPath, const std::string& targetId,
                                     bool toResourceRoot) {
    const LocalContent content = openLocalContent(localPath);
    // Either separator ends the folder part: in "/tmp/a.txt" the last one is at 4, so the name
    // starts at 5. A path without any is the name itself.
    const std::size_t leaf = localPath.find_last_of(u"/\\");
    const std::u16string fileName =
        leaf == std::u16string::npos ? localPath : localPath.substr(leaf + 1);
    return putFile(content.stream, fileName, content.size, content.md5, targetId, toResourceRoot);
}

FileInfoPtr LunderRawDriver::createEmptyFile(const std::u16string& fileName,
                                             const std::string& targetId, bool toResourceRoot) {
    // Nothing is owed, so the null source is not read, and the digest is the one putFile() demands
    // of a body of size 0.
    return putFile(nullptr, fileName, 0, tools::computeMd5(""), targetId, toResourceRoot);
}

// Prepares the request, sends it in one blocking call and then judges the outcome in three layers:
// what the callbacks kept, libcurl's code, and the XML reply. It works on the driver's own handle
// and token, so two calls on one driver must not overlap.
FileInfoPtr LunderRawDriver::putFile(const std::shared_ptr<dao::IInputStream>& source,
                                     const std::u16string& fileName, std::int64_t size,
                                     const std::string& md5, const std::string& targetId,
                                     bool toResourceRoot) {
    dbg::CallTracer tracer("tvn::ombrel::LunderRawDriver::putFile");
    dbg::startLogLine("fileNamew") << " = " << fileName;
    const std::string name =
        storableName(tools::toUtf8(fileName), toResourceRoot ? "putTopFile" : "putFile");
    const std::string sizeText = std::to_string(size);
    if (isInterrupted())
        throw tools::FileException("stopped operation", tools::kOperationStopped);
    // In read() a negative count would turn into a huge unsigned one: -1 becomes
    // 18446744073709551615.
    if (size < 0)
        throw std::invalid_argument("LunderRawDriver::putFile : negative size");

    CURL* handle = static_cast<CURL*>(uploadHandle);
    // Clears the options of the previous call but keeps the handle's live connections, so that one
    // upload after another can reuse them.
    curl_easy_reset(handle);
    const std::string method = toResourceRoot ? "putTopFile" : "putFile";
    const std::string prefix = "<" + method + "> ";
    const auto digestMismatch = [&] {
        return DigestMismatchException(prefix + "the content does not have the digest " + md5 +
                                       " declared for it: it changed after it was digested");
    };
    // An empty body has no last byte to hold back.
    if (size == 0 && md5 != tools::computeMd5(""))
        throw digestMismatch();
    // The callbacks reach this object by its address, so it has to stay in place until the
    // transfer is over. Leaving the function, by return or by exception, joins its digest thread.
    UploadTransfer transfer;
    transfer.driver = this;
    transfer.source = source;
    transfer.owed = size;
    transfer.stallTime = std::chrono::seconds(connection.stallSeconds);
    transfer.declaredMd5 = md5;
    char errorText[CURL_ERROR_SIZE] = {};

    const std::string targetParameter = toResourceRoot ? "resourceid=" : "folderid=";
    // The same values, in the same order, go into the URL below. The token gets them raw; only the
    // URL carries the escaped forms.
    token->setMethod(method)
        .addParameter(method)
        .addParameter(name)
        .addParameter(targetId)
        .addParameter(std::string("true"))
        .addParameter(std::string("xml"))
        .addParameter(sizeText)
        .addParameter(md5);
    const std::string oat = token->compute();
    const std::string url = storageBaseUrl + "/storageServlet?method=" + escaped(handle, method) +
                            "&accountid=" + escaped(handle, accountId) +
                            "&filename=" + escaped(handle, name) + "&" + targetParameter +
                            escaped(handle, targetId) +
                            "&force=true&format=xml&filesize=" + sizeText +
                            "&filemd5=" + escaped(handle, md5) + "&oat=" + escaped(handle, oat);

    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    // The header without a value removes the one by which libcurl would ask for, and wait for, a
    // "100 Continue" before a large body.
    for (const std::string& header : {"Content-MD5: " + md5, std::string("Expect:")}) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        // From the second header on, curl_slist_append returns the head it was given, so a reset()
        // without this release() would free the list being kept. When the append fails, the old
        // list is still owned and gets freed.
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(handle, CURLOPT_CAINFO, connection.authorityFile.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
    // Signals act on the whole process, and the program has more than one thread, so libcurl must
    // not use them for its timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connection.connectSeconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Backs up the stall check in progress(): below an average of one byte per second for this
    // long, libcurl ends the transfer with CURLE_OPERATION_TIMEDOUT, which is reported like a
    // stall.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(connection.stallSeconds));
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    // Larger blocks than libcurl's 64 KiB: fewer reads and TLS records per gigabyte.
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &UploadTransfer::read);
    curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
    // Announces the length of the body, so it must equal the count that read() starts from and
    // stops at.
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &UploadTransfer::write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &UploadTransfer::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(handle);
    // Nothing of this call may stay registered on the handle it outlives.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    dbg::startLogLine("code") << " = " << static_cast<int>(code);

    // The order of these tests matters. A differing digest, an early end and a stall all abort
    // through a callback, so libcurl's code alone would make them look like a stop by the user. A
    // kept exception goes first, being the real cause.
    if (transfer.failure)
        std::rethrow_exception(transfer.failure);
    if (transfer.digestDiffers)
        throw digestMismatch();
    if (transfer.endedEarly)
        throw std::runtime_error(prefix + "the content ended before its declared size " + sizeText);
    if (transfer.stalled || code == CURLE_OPERATION_TIMEDOUT)
        throw std::runtime_error(prefix + "the service took no byte of the file for " +
                                 std::to_string(connection.stallSeconds) + " seconds");
    // The other reasons for a callback to abort have been thrown above, which leaves the
    // interruption.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw tools::FileException("stopped operation", tools::kOperationStopped);
    // Set apart from the remaining libcurl errors by their own code, so that a caller can tell an
    // unreachable service from a failed request.
    if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST ||
        code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR)
        throw tools::SerializableException(errorText, kUnreachableHost);
    if (code != CURLE_OK)
        throw std::runtime_error(prefix + "CURL say : " + errorText);
    // The digest covers just the declared size, so a source that has grown passes it and is found
    // out only by this probe.
    if (transfer.sourceHasMore())
        throw std::runtime_error(prefix + "the content is longer than its declared size " +
                                 sizeText);

    TiXmlDocument document;
    platform::ParseXml(document, transfer.reply);
    // The reply's root element decides the outcome, not the HTTP status. A lack of space gets an
    // exception of its own kind; other service errors carry the whole reply.
    if (const TiXmlElement* error = document.FirstChildElement("StorageError")) {
        const std::string errorCode = tools::readText(error->FirstChildElement("Code"), "", true);
        if (errorCode == "NotEnoughSpace")
            throw tools::FileException("Failed to move file: disk full", fileName,
                                       tools::kDiskFull);
        throw LunderRawDriverException(prefix + transfer.reply);
    }
    if (const TiXmlElement* info = document.FirstChildElement("FileInfo"))
        return parseXmlFileInfo(info, method);
    throw std::runtime_error(prefix + "expected response : " + transfer.reply);
}

} // namespace tvn::ombrel
