#pragma once

// Certificates for the loopback servers, made with OpenSSL when a test runs so
// that no key is kept in the repository: an authority of this run, and server
// identities (PEM: the certificate, then its key) for HttpServer, and
// code-signing identities for the checks of downloaded programs.

#include <filesystem>

namespace tvn::loopback {

class TestCertificates {
public:
    // Writes every file below into folder (created when missing); throws
    // std::runtime_error when OpenSSL fails.
    explicit TestCertificates(const std::filesystem::path& folder);

    // The authority a client is told to trust (certificate only).
    std::filesystem::path AuthorityFile() const { return folder_ / "ca.pem"; }
    // Signed by the authority for "localhost", "ws.localhost", "apps.localhost"
    // and 127.0.0.1.
    std::filesystem::path ServerFile() const { return folder_ / "server.pem"; }
    // Signed by the authority, but only for another host name.
    std::filesystem::path OtherHostServerFile() const { return folder_ / "other-host.pem"; }
    // For the same names, signed by an authority no client trusts.
    std::filesystem::path UntrustedServerFile() const { return folder_ / "untrusted.pem"; }
    // For signing code (extended key usage codeSigning), signed by the authority.
    std::filesystem::path CodeSignerFile() const { return folder_ / "code-signer.pem"; }
    // For signing code, signed by an authority no client trusts.
    std::filesystem::path UntrustedCodeSignerFile() const {
        return folder_ / "untrusted-code-signer.pem";
    }

private:
    std::filesystem::path folder_;
};

} // namespace tvn::loopback
