/*
 * Checks the digest streams against known digests of no input and against the one-shot digest
 * functions. The cases cover a stream never written to, several writes making one digest, the
 * fresh start after each answer, and an inner stream that takes less than it is offered.
 */
#include "kessaro_adapter/dao/digest_streams.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/memory_streams.h"
#include "kessaro_adapter/tools/hex_and_digest.h"

namespace tvn::dao {
namespace {

const char kEmptySha[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

TEST(DigestStreams, UntouchedStreamsGiveTheDigestOfNothing) {
    ShaOutputStream sha(std::make_shared<NullOutputDiskFileStream>());
    Md5OutputStream md5(std::make_shared<DummyMd5Consumer>());
    EXPECT_EQ(sha.getSha(), kEmptySha);
    EXPECT_EQ(md5.getMd5(), kEmptyMd5);
    EXPECT_EQ(sha.getMd5(), "");
    EXPECT_EQ(md5.getSha(), "");
}

TEST(DigestStreams, DigestWhatPassesAndStartAfreshAfterEachAnswer) {
    std::string target;
    // The stream is given the address of target, which is declared first so that it outlives the
    // stream.
    ShaOutputStream sha(std::make_shared<MemoryOutputStream>(&target));
    sha.write("hello ", 6);
    sha.write("world", 5);
    EXPECT_EQ(target, "hello world");
    EXPECT_EQ(sha.getSha(), tools::computeSha256("hello world"));
    EXPECT_EQ(sha.getSha(), kEmptySha);

    Md5OutputStream md5(std::make_shared<DummyMd5Consumer>());
    md5.write("hello world", 11);
    EXPECT_EQ(md5.getMd5(), tools::computeMd5("hello world"));
}

// Takes at most two bytes per call.
class SlowSink : public IOutputStream {
public:
    std::streamsize write(const char* data, std::streamsize count) override {
        const std::streamsize taken = std::min<std::streamsize>(count, 2);
        received.append(data, static_cast<std::size_t>(taken));
        return taken;
    }
    std::string received;
};

TEST(DigestStreams, BytesHandedOverAgainAreDigestedOnce) {
    auto sink = std::make_shared<SlowSink>();
    ShaOutputStream sha(sink);
    const std::string text = "abcdefg";
    // The sink takes 2, 2, 2 and then 1 of the seven bytes, so the loop writes four times.
    // Digesting all that was offered would cover "abcdefg", "cdefg", "efg" and "g", and the
    // comparison below would fail.
    for (std::size_t done = 0; done < text.size();)
        done += static_cast<std::size_t>(
            sha.write(text.data() + done, static_cast<std::streamsize>(text.size() - done)));
    EXPECT_EQ(sink->received, text);
    EXPECT_EQ(sha.getSha(), tools::computeSha256(text));
}

} // namespace
} // namespace tvn::dao
