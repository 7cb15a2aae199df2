#pragma once

// A line-protocol server scripted by the test, for the answers a real one
// never gives: one connection on 127.0.0.1, a greeting, then per command line
// the reply given for the whole line, else for its verb (the text before the
// first blank), the default reply for the others; after the reply to a hang-up verb the server
// closes the connection. After a "354" reply the lines are a message, as for
// a real SMTP server: none is answered until the lone "." (the reply given for
// ".").

#include "tessaro/internet/test_ports.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tvn::mailtest {

class ScriptedLineServer {
public:
    using Replies = std::map<std::string, std::string>;

    ScriptedLineServer(std::string greeting, std::string defaultReply, Replies replies,
                       std::string hangUpVerb = {})
        : greeting_(std::move(greeting)), defaultReply_(std::move(defaultReply)),
          replies_(std::move(replies)), hangUpVerb_(std::move(hangUpVerb)),
          listener_(ListeningSocket()), thread_([this] { Serve(); }) {}
    ~ScriptedLineServer() { Finish(); }
    ScriptedLineServer(const ScriptedLineServer&) = delete;
    ScriptedLineServer& operator=(const ScriptedLineServer&) = delete;

    std::uint16_t port() const { return PortOf(listener_); }

    // The command lines received (without CR LF), once the client has closed
    // the connection or never came.
    const std::vector<std::string>& Commands() {
        Finish();
        return commands_;
    }
    int Connections() {
        Finish();
        return connections_;
    }

private:
    void Finish() {
        if (!thread_.joinable())
            return;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    void Send(int connection, const std::string& text) {
        ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    }

    void Serve() {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            return;
        ++connections_;
        Send(connection, greeting_);
        std::string line;
        char byte = 0;
        bool inMessage = false;
        while (::recv(connection, &byte, 1, 0) == 1) {
            line.push_back(byte);
            if (byte != '\n')
                continue;
            line.resize(line.size() - std::min<std::size_t>(line.size(), 2));
            commands_.push_back(line);
            if (inMessage && line != ".") {
                line.clear();
                continue;
            }
            inMessage = false;
            const std::string verb = line.substr(0, line.find(' '));
            auto found = replies_.find(line);
            if (found == replies_.end())
                found = replies_.find(verb);
            const std::string& reply = found != replies_.end() ? found->second : defaultReply_;
            Send(connection, reply);
            if (verb == hangUpVerb_)
                break;
            inMessage = reply.starts_with("354");
            line.clear();
        }
        ::close(connection);
    }

    std::string greeting_;
    std::string defaultReply_;
    Replies replies_;
    std::string hangUpVerb_;
    int listener_;
    std::vector<std::string> commands_;
    int connections_ = 0;
    std::thread thread_;
};

} // namespace tvn::mailtest
