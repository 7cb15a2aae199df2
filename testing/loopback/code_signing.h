#pragma once

// Detached signatures for tests of downloaded programs, made in process with
// an identity of TestCertificates (or any PEM file: the certificate, then its
// key).

#include <filesystem>
#include <string>

namespace tvn::loopback {

// The DER CMS signature over content, without the content; throws
// std::runtime_error when OpenSSL fails.
std::string SignDetached(const std::string& content, const std::filesystem::path& identity);

} // namespace tvn::loopback
