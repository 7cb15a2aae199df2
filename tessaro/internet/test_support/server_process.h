#pragma once

// A server program the mail tests start: spawned with its argument vector,
// ready once it accepts connections on its address and port, ended with
// SIGTERM when the object goes. A listener the test made may be handed to it
// as descriptor 3, so that no other test can take its port in between.

#include "tessaro/internet/test_ports.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tvn::mailtest {

class ServerProcess {
public:
    static constexpr int InheritedListener = 3;

    ServerProcess(std::vector<std::string> words, const char* address, std::uint16_t port,
                  int listener = -1) {
        std::vector<char*> arguments;
        for (std::string& word : words)
            arguments.push_back(word.data());
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (listener >= 0)
            posix_spawn_file_actions_adddup2(&actions, listener, InheritedListener);
        const int spawned =
            posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + words[0]);
        // Bounded: the listener comes up within moments or the server failed.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (Accepts(address, port))
                return;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::poll(nullptr, 0, 20);
        }
        Stop();
        throw std::runtime_error(words[0] + " did not come up");
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

private:
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

} // namespace tvn::mailtest
