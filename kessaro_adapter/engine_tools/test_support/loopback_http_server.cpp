#include "kessaro_adapter/engine_tools/test_support/loopback_http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <optional>

namespace tvn::testing {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

// Steps play in the order in which they are added; returning *this lets a script be written as one
// chain.
ScriptedReply& ScriptedReply::send(const std::string& bytes) {
    script.push_back({Step::Kind::Send, bytes});
    return *this;
}

ScriptedReply& ScriptedReply::waitForGate(const std::string& gate) {
    script.push_back({Step::Kind::WaitForGate, gate});
    return *this;
}

ScriptedReply& ScriptedReply::hang() {
    script.push_back({Step::Kind::Hang, {}});
    return *this;
}

ScriptedReply& ScriptedReply::reset() {
    script.push_back({Step::Kind::Reset, {}});
    return *this;
}

// For "200 OK", no headers and length 5 this gives "HTTP/1.0 200 OK", "Content-Length: 5" and an
// empty line, each ended by CRLF. The length is not compared with what the script sends, so a
// reply can promise more than it delivers.
std::string responseHead(const std::string& statusLine, const std::vector<std::string>& headers,
                         std::size_t contentLength, bool withLength) {
    std::string head = "HTTP/1.0 " + statusLine + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    if (withLength)
        head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    return head + "\r\n";
}

struct LoopbackHttpServer::Implementation {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which port() reads back. io must be declared
    // earlier, as the acceptor is built on it.
    Tcp::acceptor acceptor{io, Tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::optional<asio::ssl::context> tls;

    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, ScriptedReply> replies;
    std::set<std::string> openGates;
    std::vector<std::string> received;
    // Raw descriptors of open connections, kept so that the destructor can wake threads blocked on
    // them.
    std::set<int> liveSockets;
    std::vector<std::thread> threads;
    std::thread acceptThread;

    void acceptLoop() {
        for (;;) {
            boost::system::error_code error;
            Tcp::socket socket(io);
            acceptor.accept(socket, error);
            // Taken after accept returns, so waiting for a client blocks nobody. The check of
            // stopping and the registration share one lock: the destructor either finds the
            // connection in liveSockets or the connection is dropped here.
            std::lock_guard guard(lock);
            if (stopping || error)
                return;
            // The descriptor has to be read before the socket is moved into the thread.
            liveSockets.insert(socket.native_handle());
            threads.emplace_back(
                [this, connection = std::move(socket)]() mutable { serve(std::move(connection)); });
        }
    }

    // Must be declared after the object that owns the socket, so that it runs before that object
    // closes it. After a Reset step the socket is already retired and closed, which is_open
    // detects.
    struct RetireAtEnd {
        Implementation& server;
        Tcp::socket& socket;
        ~RetireAtEnd() {
            if (socket.is_open())
                server.retire(socket);
        }
    };

    // A client that refuses the certificate or goes away ends its connection with an
    // exception here; nothing more to do about it.
    void serve(Tcp::socket socket) {
        if (tls) {
            asio::ssl::stream<Tcp::socket> stream(std::move(socket), *tls);
            RetireAtEnd retireAtEnd{*this, stream.next_layer()};
            try {
                stream.handshake(asio::ssl::stream_base::server);
                answer(stream, stream.next_layer());
            } catch (const std::exception&) {
            }
            return;
        }
        RetireAtEnd retireAtEnd{*this, socket};
        try {
            answer(socket, socket);
        } catch (const std::exception&) {
        }
    }

    // Called before a socket closes, so that the destructor never shuts down a number that
    // the system has handed out again.
    void retire(Tcp::socket& socket) {
        std::lock_guard guard(lock);
        liveSockets.erase(socket.native_handle());
    }

    // stream carries the data, either TLS or plain; socket is the TCP connection beneath it,
    // needed for reset and shutdown. In the plain case both are the same object.
    template <typename Stream> void answer(Stream& stream, Tcp::socket& socket) {
        std::string request;
        asio::read_until(stream, asio::dynamic_buffer(request), "\r\n\r\n");
        // In "GET /x HTTP/1.0" the first space is at 3, so the path begins at 4 and ends before
        // the space at 6: "/x".
        const std::size_t pathBegin = request.find(' ') + 1;
        const std::string path =
            request.substr(pathBegin, request.find(' ', pathBegin) - pathBegin);
        ScriptedReply reply;
        {
            // The script is copied under the lock and played without it, so a waiting reply holds
            // up neither other connections nor on().
            std::lock_guard guard(lock);
            received.push_back(request);
            auto found = replies.find(path);
            if (found != replies.end())
                reply = found->second;
            else
                reply.send(responseHead("404 Not Found", {}, 0));
        }
        for (const ScriptedReply::Step& step : reply.steps()) {
            switch (step.kind) {
            case ScriptedReply::Step::Kind::Send:
                asio::write(stream, asio::buffer(step.text));
                break;
            case ScriptedReply::Step::Kind::WaitForGate: {
                std::unique_lock guard(lock);
                // Gates stay open once opened, so a gate opened before the request lets the reply
                // straight through.
                changed.wait(guard, [&] { return stopping || openGates.count(step.text) > 0; });
                break;
            }
            case ScriptedReply::Step::Kind::Hang: {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stopping; });
                return;
            }
            case ScriptedReply::Step::Kind::Reset:
                // With a linger time of 0, close drops the connection with a TCP reset instead of
                // an orderly end, so the client sees an error and not the end of the data.
                socket.set_option(asio::socket_base::linger(true, 0));
                retire(socket);
                socket.close();
                return;
            }
        }
        closeCleanly(stream, socket);
    }

    void closeCleanly(asio::ssl::stream<Tcp::socket>& stream, Tcp::socket& socket) {
        // Sends the TLS goodbye without waiting for the client's.
        SSL_shutdown(stream.native_handle());
        // Passing the socket twice selects the plain overload, which then ends the TCP connection.
        closeCleanly(socket, socket);
    }

    void closeCleanly(Tcp::socket&, Tcp::socket& socket) {
        boost::system::error_code ignored;
        socket.shutdown(Tcp::socket::shutdown_both, ignored);
    }
};

LoopbackHttpServer::LoopbackHttpServer(const std::filesystem::path& certificateFile)
    : implementation(std::make_unique<Implementation>()) {
    // An empty path leaves tls unset and the server speaks plain HTTP. Otherwise the one PEM file
    // must hold both the certificate chain and the private key. This is settled before the accept
    // thread starts, so the threads read tls without the lock.
    if (!certificateFile.empty()) {
        implementation->tls.emplace(asio::ssl::context::tls_server);
        implementation->tls->use_certificate_chain_file(certificateFile.string());
        implementation->tls->use_private_key_file(certificateFile.string(),
                                                  asio::ssl::context::pem);
    }
    implementation->acceptor.listen();
    implementation->acceptThread = std::thread([this] { implementation->acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard guard(implementation->lock);
        implementation->stopping = true;
        // Wakes the blocked accept and every blocked read; the threads then end.
        ::shutdown(implementation->acceptor.native_handle(), SHUT_RDWR);
        for (int socket : implementation->liveSockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    implementation->changed.notify_all();
    // The accept thread is joined first because it alone adds to threads; after that the list can
    // be walked without the lock. The lock must be free by now, since ending connections take it
    // in retire.
    implementation->acceptThread.join();
    for (std::thread& thread : implementation->threads)
        thread.join();
}

std::uint16_t LoopbackHttpServer::port() const {
    return implementation->acceptor.local_endpoint().port();
}

void LoopbackHttpServer::on(const std::string& path, const ScriptedReply& reply) {
    std::lock_guard guard(implementation->lock);
    implementation->replies[path] = reply;
}

void LoopbackHttpServer::openGate(const std::string& gate) {
    {
        std::lock_guard guard(implementation->lock);
        implementation->openGates.insert(gate);
    }
    implementation->changed.notify_all();
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    // Returns a copy, as connection threads may append to received at the same time.
    std::lock_guard guard(implementation->lock);
    return implementation->received;
}

} // namespace tvn::testing
