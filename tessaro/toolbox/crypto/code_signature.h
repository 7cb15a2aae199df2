#pragma once

// The check a file from the network passes before the program runs it: a
// detached CMS signature (DER) over the file's bytes, made with a
// code-signing certificate that the publisher's certificate vouches for. The
// publisher's certificate (PEM: the signer itself or the authority that issued
// it, several allowed) is a setting of the caller.

#include <filesystem>

// True only when the signature is detached, verifies over the whole file, and
// every signer's certificate chains to one of the publisher's certificates and
// is meant for signing code. Any unreadable file answers false.
bool VerifyCodeSignature(const std::filesystem::path& file,
                         const std::filesystem::path& detachedSignature,
                         const std::filesystem::path& publisherCertificates);
