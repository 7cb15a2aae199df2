/*
 * Converts bytes to hexadecimal text and back, and digests strings, streams and files with
 * OpenSSL. Each digest ends in digestToHex, which passes the raw bytes to toHexString, so a single
 * digit table sets the letter case. A file's SHA-256 goes through a stream in small chunks, while
 * its MD5 reads a descriptor in large blocks and overlaps reading with digesting. The one thing
 * that changes between calls is a process-wide count of those block reads.
 */
#include "kessaro_adapter/tools/hex_and_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <ios>
#include <istream>
#include <memory>
#include <stdexcept>

#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/text/hex_digits.h"

namespace tvn::tools {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::string toHexString(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // The loop variable is unsigned because a plain char of 0xE9 may be negative, and the shift
    // would then index before the table. As it stands 0xE9 gives 14 and 9, so "e9".
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string randomHexString(std::size_t byteCount) {
    std::string bytes(byteCount, '\0');
    // Zero bytes skip the generator and give empty text. RAND_bytes reports success with 1 only,
    // so both 0 and -1 end in the exception.
    if (byteCount != 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) != 1)
        throw std::runtime_error("No random numbers from the system");
    return toHexString(bytes);
}

void startCryptoLibrary() {
    OPENSSL_init_crypto(0, nullptr);
    RAND_status();
}

std::string fromHexString(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::string();
    std::string bytes;
    bytes.reserve(text.size() / 2);
    // The even length checked above keeps text[i + 1] in range in the last round.
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::HexDigitValue(text[i]);
        const int low = platform::HexDigitValue(text[i + 1]);
        // "4a" gives 4 << 4 | 10 = 74. One bad digit voids its whole pair, so the result still has
        // half as many bytes as the text has digits.
        bytes += static_cast<char>(high < 0 || low < 0 ? 0 : (high << 4) | low);
    }
    return bytes;
}

std::string toHex4(unsigned int value) {
    std::string text;
    // The body runs once even for 0, which gives "0" and is then padded to "0000". Digits come out
    // lowest first, hence the insertion at the front; 0x12345 keeps its five digits.
    do {
        text.insert(text.begin(), kDigits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

std::string digestToHex(const unsigned char* digest, unsigned int hexDigits) {
    // The length is passed explicitly, as a digest may contain zero bytes. The digest must hold at
    // least hexDigits / 2 bytes: 64 digits read 32.
    return toHexString(std::string(reinterpret_cast<const char*>(digest), hexDigits / 2));
}

std::string computeSha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return digestToHex(digest, 64);
}

namespace {

// Reads in chunks so that memory does not grow with the file; false when a read failed.
bool digestStream(std::istream& input, const EVP_MD* algorithm, unsigned char* digest) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        throw std::runtime_error("digest is not available");
    char buffer[10240];
    // The last chunk usually sets the fail bit along with its bytes, so the loop goes by the count
    // and not by the stream's state. 25000 bytes arrive as 10240, 10240, 4520 and then 0.
    for (;;) {
        input.read(buffer, sizeof buffer);
        const std::streamsize count = input.gcount();
        if (count <= 0)
            break;
        EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(count));
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // Reaching the end also sets the fail bit; only the bad bit tells a read error from a normal
    // end.
    return !input.bad();
}

} // namespace

std::string computeStreamSha256(std::istream& input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    // After a read error the digest covers just the bytes read before it. The caller learns of
    // that from input.bad(), as computeFileSha256 does.
    digestStream(input, EVP_sha256(), digest);
    return digestToHex(digest, 64);
}

std::string computeFileSha256(const std::u16string& path) {
    // An unreadable file must not pass for an empty one.
    const std::shared_ptr<std::istream> input = FileSystemTools::openInputFile(path);
    if (!*input)
        throw FileException("Failed to read file", path);
    std::string digest = computeStreamSha256(*input);
    if (input->bad())
        throw FileException("Failed to read file", path);
    return digest;
}

std::string computeMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return md5ToHex(digest);
}

namespace {

std::atomic<std::size_t> fileDigestReads{0};

// Large blocks: a gigabyte takes a few hundred reads, not a hundred thousand.
constexpr std::size_t kDigestBlock = 4 << 20;

// Fills the block as far as the file goes; the count, 0 at the end, -1 on a failure.
ssize_t ReadBlock(int descriptor, char* block) {
    // A single read may return less than was asked for. Filling up until the end lets
    // computeFileMd5 take a short block as the end of the file.
    std::size_t filled = 0;
    while (filled < kDigestBlock) {
        fileDigestReads.fetch_add(1, std::memory_order_relaxed);
        const ssize_t count = ::read(descriptor, block + filled, kDigestBlock - filled);
        // A signal interrupted the call before any byte arrived, so the same position is read
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(filled);
}

struct DescriptorCloser {
    int descriptor;
    ~DescriptorCloser() { ::close(descriptor); }
};

} // namespace

std::string computeFileMd5(const std::u16string& path) {
    const int descriptor = ::open(toNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::ios_base::failure("failed reading");
    // Declared before the blocks and the future, so it is destroyed after them. If an exception
    // leaves the loop, the future's destructor first waits for the running read, and only then are
    // the buffers freed and the descriptor closed.
    const DescriptorCloser closer{descriptor};
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("digest is not available");
    // The next block is read while this one is digested: a file not yet in memory then
    // costs the longer of the two, not their sum.
    std::unique_ptr<char[]> blocks[2] = {std::make_unique_for_overwrite<char[]>(kDigestBlock),
                                         nullptr};
    int current = 0;
    ssize_t count = ReadBlock(descriptor, blocks[0].get());
    while (count > 0) {
        // A block that is not full already met the end of the file.
        if (static_cast<std::size_t>(count) < kDigestBlock) {
            EVP_DigestUpdate(context.get(), blocks[current].get(), static_cast<size_t>(count));
            break;
        }
        // The second block is allocated only once the first was full, so a smaller file needs just
        // one.
        if (!blocks[1 - current])
            blocks[1 - current] = std::make_unique_for_overwrite<char[]>(kDigestBlock);
        std::future<ssize_t> next = std::async(std::launch::async, ReadBlock, descriptor,
                                               blocks[1 - current].get());
        // The reader fills the other block meanwhile, so the two threads share no buffer. Waiting
        // for it before the next launch keeps one read at a time on the descriptor's shared
        // offset, and the blocks in file order.
        EVP_DigestUpdate(context.get(), blocks[current].get(), static_cast<size_t>(count));
        count = next.get();
        current = 1 - current;
    }
    if (count < 0)
        throw std::ios_base::failure("failed reading");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return md5ToHex(digest);
}

std::size_t FileDigestReadsSoFar() { return fileDigestReads.load(); }

std::string md5ToHex(const unsigned char* digest) { return digestToHex(digest, 32); }

std::u16string escapeRegex(const std::u16string& text) {
    static const std::u16string kSpecial = u"\\.[{()*+?|^$";
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        // "a.b(1)" becomes "a\.b\(1\)".
        if (kSpecial.find(c) != std::u16string::npos)
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

} // namespace tvn::tools
