#pragma once

#include <filesystem>
#include <string>

namespace tvn::testing {

// A certificate authority made for one test run, and server certificates written as PEM
// files (certificate followed by its key) into a folder of the caller's.
class TestCertificates {
public:
    // Writes "ca.pem" (the trusted authority) and the server files below into folder.
    explicit TestCertificates(const std::filesystem::path& folder);

    // The bundle a client trusts.
    std::filesystem::path authorityFile() const { return folder / "ca.pem"; }
    // Signed by the authority for "localhost" and 127.0.0.1.
    std::filesystem::path serverFile() const { return folder / "server.pem"; }
    // Signed by the authority, but for another host name.
    std::filesystem::path otherHostServerFile() const { return folder / "other-host.pem"; }
    // For "localhost", signed by an authority nobody trusts.
    std::filesystem::path untrustedServerFile() const { return folder / "untrusted.pem"; }

private:
    std::filesystem::path folder;
};

} // namespace tvn::testing
