#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tvn::testing {

// What the server does on one connection once the request has arrived: steps run in order,
// then the connection is closed cleanly unless a step says otherwise.
class ScriptedReply {
public:
    struct Step {
        enum class Kind { Send, WaitForGate, Hang, Reset };
        Kind kind;
        std::string text;
    };

    ScriptedReply& send(const std::string& bytes);
    // Waits until the test opens the gate of that name.
    ScriptedReply& waitForGate(const std::string& gate);
    // Sends nothing more and keeps the connection open until the server stops.
    ScriptedReply& hang();
    // Ends the connection with a reset instead of a clean close.
    ScriptedReply& reset();

    const std::vector<Step>& steps() const { return script; }

private:
    std::vector<Step> script;
};

// "HTTP/1.0 <status line>" with the headers given and, when withLength, a Content-Length.
std::string responseHead(const std::string& statusLine, const std::vector<std::string>& headers,
                         std::size_t contentLength, bool withLength = true);

// A small HTTP server on 127.0.0.1 (a port of its own), plain TCP or TLS, that answers each
// request path with a scripted reply and a 404 for anything else. One thread per connection.
class LoopbackHttpServer {
public:
    // Plain TCP without a certificate file; TLS with one (PEM certificate and key).
    explicit LoopbackHttpServer(const std::filesystem::path& certificateFile = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;
    void on(const std::string& path, const ScriptedReply& reply);
    void openGate(const std::string& gate);
    // Every request text received so far, in arrival order.
    std::vector<std::string> requests() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation;
};

} // namespace tvn::testing
