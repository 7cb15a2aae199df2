// A second process for the channel's tests.
//
//   instance_peer hold <program>        claims the channel, prints "claimed" (or
//                                       "already"/"failed"), then one line per message
//                                       ("<number> <payload>") until stdin closes
//   instance_peer send <program> <number> <payload> same-user|same-executable
//                                       prints and exits with the send's outcome

#include "platform/instance/instance_channel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int Hold(const char* program) {
    platform::InstanceClaim outcome{};
    auto channel = platform::InstanceChannel::Claim(
        program,
        [](const platform::InstanceMessage& message) {
            std::printf("%u %s\n", message.message, message.payload.c_str());
            // Output to a pipe is buffered in blocks, so without the flush the waiting test would
            // not see the line until the buffer filled or the program ended.
            std::fflush(stdout);
        },
        outcome);
    const char* said = outcome == platform::InstanceClaim::Claimed        ? "claimed"
                       : outcome == platform::InstanceClaim::AlreadyRunning ? "already"
                                                                          : "failed";
    std::printf("%s\n", said);
    std::fflush(stdout);
    char buffer[64];
    // What arrives on stdin is thrown away. The loop only keeps the channel alive until the parent
    // closes its end, or a read fails, and messages are printed by the receiver in the meantime.
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    // The status is 0 only when the claim succeeded.
    return channel ? 0 : 1;
}

int Send(const char* program, const char* number, const char* payload, const char* required) {
    // Text other than "same-user" selects the stricter check, so a mistyped argument does not
    // loosen it.
    const auto peer = std::strcmp(required, "same-user") == 0 ? platform::InstancePeer::SameUser
                                                              : platform::InstancePeer::SameUserAndExecutable;
    // Base 0 lets the number be written as decimal or with a 0x prefix: "0x10" reads as 16.
    const auto result = platform::SendToRunningInstance(
        program, static_cast<std::uint32_t>(std::strtoul(number, nullptr, 0)), payload, peer);
    // Indexed by the numeric value of the outcome, so the order must match InstanceSend, and a new
    // outcome needs a name here.
    const char* names[] = {"delivered", "no-instance", "refused", "failed"};
    std::printf("%s\n", names[static_cast<int>(result)]);
    return static_cast<int>(result);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "send") == 0)
        return Send(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "usage: instance_peer hold <program> | send <program> <number> <payload> <check>\n");
    return 64;
}
