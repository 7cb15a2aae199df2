#pragma once

// A certificate authority and a server certificate signed by it, made with
// OpenSSL when a test runs and written as PEM files, so TLS tests need no
// keys kept in the repository.

#include <filesystem>
#include <string>
#include <vector>

struct TestCertificateFiles {
    std::filesystem::path authority;   // the CA certificate a client may trust
    std::filesystem::path certificate; // the server's certificate
    std::filesystem::path privateKey;  // the server's key
};

// Writes "<prefix>-ca.pem", "<prefix>-server.pem" and "<prefix>-key.pem"
// into the folder. The server certificate names the given subject
// alternative names ("IP:127.0.0.1", "DNS:localhost" unless told otherwise).
// Throws std::runtime_error when OpenSSL fails.
TestCertificateFiles MakeTestCertificates(const std::filesystem::path& folder,
                                          const std::string& prefix,
                                          const std::vector<std::string>& alternativeNames = {
                                              "IP:127.0.0.1", "DNS:localhost"});
