/*
 * Copies one file's content between two drivers, choosing the route from what both declare they
 * can do. The constructor refuses a pair with no route, and copy() then tries the routes in a
 * fixed order: direct, stream to stream, then the two in which one side works through a stream
 * user. Digest comparison belongs to directCopy and streamCopy, which first wait for the delay set
 * in the environment and report a mismatch as ConveyorCheckException.
 */
#include "kessaro_adapter/dao/conveyor.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/tools/time_helpers.h"

namespace tvn::dao {

namespace {

constexpr unsigned int kLongestDelay = 60000;
constexpr std::size_t kLongestSetting = 1024;
constexpr std::size_t kBlock = 4096;

// Lists the same four pairings that copy() branches on, so a route added to one must be added to
// the other. Two drivers that can both only use a stream user are refused, since neither would
// supply the stream.
bool accepts(const drivers::DriverCapabilities& from, const drivers::DriverCapabilities& to) {
    return (from.canDirectCopy() && to.canDirectCopy()) || (from.canStream() && to.canStream()) ||
           (from.canStream() && to.canUseStreamUser()) ||
           (from.canUseStreamUser() && to.canStream());
}

void waitBeforeVerifying() {
    const unsigned int delay = verificationDelayMilliseconds();
    if (delay > 0)
        tools::sleep(delay);
}

} // namespace

unsigned int parseVerificationDelay(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > kLongestSetting)
        return 0;
    char* end = nullptr;
    // Trailing text is ignored, so "250ms" gives 250. On overflow strtol returns the largest or
    // smallest long, which the checks below turn into 60000 or 0.
    const long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0)
        return 0;
    return value > static_cast<long>(kLongestDelay) ? kLongestDelay
                                                    : static_cast<unsigned int>(value);
}

unsigned int verificationDelayMilliseconds() {
    // Initialised on the first call, in a thread-safe way; a later change of the environment is
    // not seen by the running process.
    static const unsigned int delay =
        parseVerificationDelay(std::getenv("QUORVIN_FILEVERIFICATION_TIMING"));
    return delay;
}

Conveyor::Conveyor(std::shared_ptr<IOperator> source, std::shared_ptr<IOperator> target,
                   bool check)
    : source(std::move(source)), target(std::move(target)), check(check) {
    // The parameters share the members' names and are already moved from here, so the members must
    // be reached through this->.
    if (!accepts(*this->source->getDriver()->getCapabilities(),
                 *this->target->getDriver()->getCapabilities()))
        throw std::invalid_argument("Unsupported combination of drivers");
}

bool Conveyor::copiesDirectly() const {
    return source->getDriver()->getCapabilities()->canDirectCopy() &&
           target->getDriver()->getCapabilities()->canDirectCopy();
}

void Conveyor::copy(const std::u16string& sourcePath, const std::u16string& targetPath) {
    const auto from = source->getDriver();
    const auto to = target->getDriver();
    const auto fromCan = from->getCapabilities();
    const auto toCan = to->getCapabilities();
    // Order decides when several routes fit: two drivers that can both copy directly and stream
    // take this one. The condition must stay the same as in copiesDirectly().
    if (fromCan->canDirectCopy() && toCan->canDirectCopy()) {
        directCopy(*from, *to, sourcePath, targetPath);
        return;
    }
    if (fromCan->canStream() && toCan->canStream()) {
        streamCopy(*from, *to, sourcePath, targetPath);
        return;
    }
    if (fromCan->canStream() && toCan->canUseStreamUser()) {
        to->readWithStreamUser(targetPath, from->openInputStream(sourcePath));
        return;
    }
    if (fromCan->canUseStreamUser() && toCan->canStream()) {
        // The source writes into the stream itself, so there is no input stream to ask for a size
        // and 0 is passed.
        const auto output = to->openOutputStream(targetPath, 0);
        from->writeWithStreamUser(sourcePath, output);
        output->close();
        return;
    }
    throw std::logic_error("Unsupported combination of drivers");
}

void Conveyor::directCopy(drivers::IDriver& from, drivers::IDriver& to,
                          const std::u16string& sourcePath, const std::u16string& targetPath) {
    to.directCopy(sourcePath, targetPath);
    if (!check)
        return;
    // A side whose digest cannot be computed never matches.
    std::string sourceSha = "-1";
    // The two starting values differ from each other, so the comparison fails even when neither
    // digest was computed.
    std::string targetSha = "-2";
    try {
        waitBeforeVerifying();
        sourceSha = from.computeSha(sourcePath);
        targetSha = to.computeSha(targetPath);
    } catch (const std::exception&) {
    }
    if (sourceSha != targetSha)
        throw ConveyorCheckException("directcopy failed: sha256 differs");
}

void Conveyor::streamCopy(drivers::IDriver& from, drivers::IDriver& to,
                          const std::u16string& sourcePath, const std::u16string& targetPath) {
    const auto input = from.openInputStream(sourcePath);
    const auto output = to.openOutputStream(targetPath, input->getSize());
    std::vector<char> buffer(kBlock);
    for (;;) {
        const std::streamsize got = input->read(buffer.data(), kBlock);
        if (got < 0)
            break;
        // A source that gives nothing but never ends cannot hold the copy forever.
        if (got == 0)
            break;
        // write() may take less than it is offered: if it takes 1000 of 4096 bytes, the next turn
        // offers the 3096 left from offset 1000.
        for (std::streamsize done = 0; done < got;)
            done += output->write(buffer.data() + done, got - done);
    }
    // Closing comes before the digests, so that the target is read back only once its stream is
    // finished.
    output->close();
    if (!check)
        return;
    // The digest comes from the output stream, so the source is not opened a second time for the
    // check.
    const std::string written = output->getSha();
    std::string targetSha = "-1";
    try {
        waitBeforeVerifying();
        targetSha = to.computeSha(targetPath);
    } catch (const std::exception&) {
    }
    if (written != targetSha)
        throw ConveyorCheckException("stream failed: sha256 differs");
}

} // namespace tvn::dao
