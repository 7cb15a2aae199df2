// Talks to a running crawler over its pipes, for looking at it by hand:
//
//   kessaro_pipe_client send <type> [value | text | verb path | path restart]
//   kessaro_pipe_client listen <count>
//
// "send" writes one request to the command pipe; "listen" serves the outgoing pipe and
// prints type, length and tag of each message until <count> have arrived.

#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "platform/text/encoding.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace tvn::crawler;

int Usage() {
    std::fprintf(stderr, "usage: kessaro_pipe_client send <type> [arguments]\n"
                         "       kessaro_pipe_client listen <count>\n");
    return 2;
}

std::u16string Wide(const char* text) {
    return platform::Utf8ToUtf16(text == nullptr ? "" : text);
}

// A path typed in either form, in the crawler's form.
std::u16string TypedPath(const char* text) {
    return CrawlerPathOfTyped(TypedArgument(text == nullptr ? "" : text));
}

std::optional<PipeMessageBytes> BuildRequest(int type, int count, char** arguments) {
    const char* first = count > 0 ? arguments[0] : nullptr;
    const char* second = count > 1 ? arguments[1] : nullptr;
    switch (type) {
    case kRestartBackupRequest:
        return PipeFlagRequest(type, static_cast<std::uint8_t>(first ? std::atoi(first) : 0));
    case kLogModeRequest:
    case kClientNotificationRequest:
    case kBackupCycleRequest:
        if (!first)
            return std::nullopt;
        return PipeValueRequest(type, std::atoi(first), type == kBackupCycleRequest ? 1 : kUntaggedMessage);
    case kShellMessageRequest:
        if (!second)
            return std::nullopt;
        return PipeShellMessageRequest(Wide(first), TypedPath(second));
    case kApplyConfigurationRequest:
        if (!first)
            return std::nullopt;
        return PipeApplyConfigurationRequest(TypedPath(first), second && std::atoi(second) != 0);
    case kFileInfoRequest:
    case kLowerFilePriorityRequest:
    case kLowerExtensionPriorityRequest:
    case kManualUploadRequest:
        if (!first)
            return std::nullopt;
        return PipeTextRequest(type, type == kLowerExtensionPriorityRequest ? Wide(first) : TypedPath(first),
                               type == kFileInfoRequest ? 1 : kUntaggedMessage);
    default:
        return PipeRequestMessage(type);
    }
}

int Listen(std::size_t count) {
    PipeTestClient client;
    const std::vector<PipeMessageBytes> messages = client.WaitForMessages(count);
    for (const PipeMessageBytes& message : messages)
        std::printf("%d %u %d\n", ReadPipeInt32(message.data() + 4), ReadPipeUint32(message.data()),
                    ReadPipeInt32(message.data() + 8));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "listen")
        return Listen(static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)));
    if (command != "send")
        return Usage();
    const std::optional<PipeMessageBytes> request = BuildRequest(std::atoi(argv[2]), argc - 3, argv + 3);
    if (!request)
        return Usage();
    PipeTestClient client(false);
    if (!client.Send(*request)) {
        std::fprintf(stderr, "kessaro_pipe_client: the crawler's command pipe cannot be reached\n");
        return 1;
    }
    return 0;
}
