#pragma once

// The Python SMTP server for the mail tests (testdata/smtp_server.py):
// STARTTLS with the test authority's certificate, AUTH LOGIN for "alice",
// scripted refusals, a scripted end mid-send; what it received is kept in its folder.

#include "tessaro/internet/test_support/server_process.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tvn::mailtest {

class SmtpServer {
public:
    // The server listens on a port the test holds from the start.
    SmtpServer(const std::filesystem::path& folder, const std::filesystem::path& identity,
               std::vector<std::string> options, const char* address = "127.0.0.1")
        : SmtpServer(folder, identity, std::move(options), address, ListeningSocketOn(address)) {}
    // On a listener the test made (SharedPortListeners::Take); the server closes it.
    SmtpServer(const std::filesystem::path& folder, const std::filesystem::path& identity,
               std::vector<std::string> options, const char* address, int listener)
        : port(PortOf(listener)), folder_(Created(folder)),
          process_(Words(identity, std::move(options), address), address, port, listener) {
        ::close(listener);
    }

    // Subject, from, to and the bare line feed verdict of the n-th message;
    // empty when it never arrived.
    std::string Fields(int number) const { return Kept(std::to_string(number) + ".fields"); }
    // The envelope recipients of the n-th message, one a line.
    std::string Recipients(int number) const { return Kept(std::to_string(number) + ".rcpt"); }
    std::string Message(int number) const {
        return tvn::testfiles::ReadWholeFile(folder_ / (std::to_string(number) + ".eml"));
    }
    // The n-th message's parts that are no multipart, as the parser read them:
    // "K TAB content type TAB file name" lines, and the decoded bytes of part K.
    std::string Parts(int number) const { return Kept(std::to_string(number) + ".parts"); }
    std::string Part(int number, int part) const {
        return Kept(std::to_string(number) + ".part" + std::to_string(part));
    }
    // One line per AUTH attempt: "tls" or "clear".
    std::string AuthAttempts() const { return Kept("auth"); }

    const std::uint16_t port;

private:
    static std::filesystem::path Created(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::vector<std::string> Words(const std::filesystem::path& identity,
                                   std::vector<std::string> options, const char* address) const {
        const std::string script =
            tvn::testfiles::SourcePath("tessaro/internet/testdata/smtp_server.py").string();
        std::vector<std::string> words{
            "/usr/bin/python3", script, std::to_string(port), identity.string(), folder_.string(),
            "--address",        address};
        words.push_back("--inherited-listener");
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }

    std::string Kept(const std::string& name) const {
        const std::filesystem::path file = folder_ / name;
        return std::filesystem::exists(file) ? tvn::testfiles::ReadWholeFile(file) : std::string();
    }

    std::filesystem::path folder_;
    ServerProcess process_;
};

} // namespace tvn::mailtest
