#pragma once

// Fetching over HTTP and HTTPS through libcurl: one file downloaded to disk
// with progress, and one GET answered as text. TLS peers are always verified
// (certificate and host name), against the system's authorities unless a
// file of trusted authorities is set.

#include <chrono>
#include <filesystem>
#include <string>

class IProgress;

// Owns libcurl's process-wide state: every constructor makes sure it is
// initialised (once per process); the owner object releases it at exit.
// Transports built on libcurl derive from it.
class CUrl {
public:
    CUrl();
    explicit CUrl(bool owner);
    virtual ~CUrl();
    CUrl(const CUrl&) = delete;
    CUrl& operator=(const CUrl&) = delete;

protected:
    void* transferHandle = nullptr; // a derived class's CURL easy handle
    bool owner = false;
};

// Downloads http://<server>:<port><urlPath> (https for port 443 or a server
// given as "https://host") into the target file, with the system's proxy
// settings; a download over https follows redirections to https only. The
// file is written under a temporary name and takes the target's place only
// when complete. 0 downloaded, 1 failed (a status other
// than 200 creates no file), 0x1006A stopped by the user through the progress
// (nothing is kept).
int QuerryWebFileMFC(const std::u16string& urlPath, const std::u16string& serverName, int port,
                     const std::u16string& targetFile, IProgress* progress);

// The answer is held in memory; a server that sends without end must not fill it.
inline constexpr std::size_t MaxHttpGetAnswer = 16 * 1024 * 1024;

// GET of the URL (blanks sent as "%20"), redirections followed, through the
// given proxy or none at all. The answer is the body up to its first zero
// byte, also for statuses other than 200. Answers the HTTP status, -1 when no
// transfer could be set up, -2 when the status could not be read, -3 when the
// transfer failed (unreachable, time-out, certificate refused, an answer
// longer than MaxHttpGetAnswer ...).
int HttpGet(const std::string& url, std::string& answer, int port, const std::string& proxyHost,
            int proxyPort);

// GET of the URL (blanks sent as "%20"), redirections followed. The body of
// a whole answer, whatever its status, replaces the file (written beside it,
// then renamed); a transfer that fails or is cut leaves the file as it was.
// 0 for status 200,
// else the status; 23 when the file could not be written, -3 when the
// transfer failed, -2 when no status came; `unchanged` when the file cannot be
// written or no transfer can be set up.
int HttpGetFile(const std::string& url, const std::filesystem::path& targetFile, int unchanged = 1);

// A PEM file of the authorities that TLS peers are verified against, in place
// of the system's; an empty path goes back to the system's.
void SetTrustedCertificatesFile(const std::filesystem::path& pemFile);

// For transports with a libcurl handle of their own (a CURL*): the same
// verified TLS and the same redirection rules as the downloads.
void ApplyVerifiedTls(void* curlHandle);
void ApplySafeRedirections(void* curlHandle, const std::string& url);

// Every time-out of the downloads becomes `limit` (tests wait seconds, not
// minutes); zero restores the real ones.
void SetDownloadTimeoutsForTests(std::chrono::milliseconds limit);
