/*
 * Converts between plain content and its stored envelope: a header chunk with the length, padding,
 * then the body, passed through the cypher's filters. The writer sends the lead before any content
 * and counts what follows. The reader consumes the lead while opening, so callers on both sides
 * handle content alone.
 */
#include "kessaro_adapter/dao/envelope_streams.h"

#include <stdexcept>
#include <vector>

#include "kessaro_adapter/dao/filtered_streams.h"
#include "kessaro_adapter/tools/file_exception.h"

namespace tvn::dao {

namespace {

// Counts the content so that a source that grew or shrank while it was copied cannot
// leave an envelope whose header lies about its body.
class EnvelopeOutputStream : public FilteredOutputStream {
public:
    EnvelopeOutputStream(std::shared_ptr<IOutputStream> inner, const ICypher& cypher,
                         std::uint64_t contentLength)
        : FilteredOutputStream(std::move(inner), cypher.getChunkSize(), cypher.getCryptFilter()),
          announced(contentLength) {}

    // Must run once, before the first write. It calls the base write directly, because the
    // overriding one would count the lead as content and make close fail.
    void writeLead() {
        const std::string lead = envelopeLead(getChunkSize(), announced);
        FilteredOutputStream::write(lead.data(), static_cast<std::streamsize>(lead.size()));
    }

    std::streamsize write(const char* data, std::streamsize count) override {
        const std::streamsize taken = FilteredOutputStream::write(data, count);
        // Counts what the base accepted, which may be less than count or a failure value.
        if (taken > 0)
            written += static_cast<std::uint64_t>(taken);
        return taken;
    }

    void close() override {
        // Checked before the base close, so a mismatch throws without completing the stream. With
        // 32 announced and 20 written, the caller gets the exception.
        if (written != announced)
            throw std::runtime_error("Content length differs from the announced one");
        FilteredOutputStream::close();
    }

private:
    std::uint64_t announced;
    std::uint64_t written = 0;
};

// Reads exactly size bytes unless the content ends first.
void readFully(IInputStream& stream, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::streamsize got =
            stream.read(buffer + done, static_cast<std::streamsize>(size - done));
        // The end of the stream and a negative result are treated alike. Without this test a
        // truncated lead would loop forever.
        if (got < 1)
            throw std::invalid_argument("Envelope too short");
        done += static_cast<std::size_t>(got);
    }
}

} // namespace

std::shared_ptr<IOutputStream> openCipheringStream(const std::shared_ptr<ICypher>& cypher,
                                                   std::shared_ptr<IOutputStream> inner,
                                                   std::uint64_t contentLength) {
    auto stream = std::make_shared<EnvelopeOutputStream>(std::move(inner), *cypher, contentLength);
    stream->writeLead();
    return stream;
}

std::shared_ptr<IInputStream> openDecipheringStream(const std::shared_ptr<ICypher>& cypher,
                                                    std::shared_ptr<IInputStream> inner) {
    const std::uint32_t chunkSize = cypher->getChunkSize();
    auto stream = std::make_shared<SizedFilteredInputStream>(std::move(inner), chunkSize,
                                                             cypher->getDecryptFilter());
    try {
        std::string header(chunkSize, '$');
        readFully(*stream, header.data(), chunkSize);
        const std::uint64_t contentLength = readEnvelopeHeader(header);
        // Has to be consumed although its bytes are not checked, or it would be delivered as
        // content. For a length of 17 and chunks of 16 it is 15 bytes.
        std::vector<char> padding(envelopePaddingLength(chunkSize, contentLength));
        readFully(*stream, padding.data(), padding.size());
        // Counted from here: the content alone.
        stream->setSize(contentLength);
    } catch (const tools::FileException&) {
        // This handler must stay ahead of the general one, which would otherwise report a failed
        // read as a wrong key.
        throw;
    } catch (...) {
        // Covers a lead that ends early, an unreadable header and errors thrown by the decrypt
        // filter.
        throw std::invalid_argument("Bad Cypher");
    }
    return stream;
}

} // namespace tvn::dao
