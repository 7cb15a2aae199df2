#pragma once

// The three requests of the upload protocol, built byte for byte: the question
// "doyouhaveit", the transfer "sendfile" and the error report, and the service's
// addresses.

#include "kessaro_crawler/upload/post_form.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvn::crawler {

struct ServerAddress {
    std::u16string serverPrefix;
    std::u16string baseServerDomain;
};

// https://<prefix>ws.<domain>, where questions and transfers go.
std::u16string GetServiceUrl(const ServerAddress& server);
// http://<prefix>apps.<domain>
std::u16string GetAppsUrl(const ServerAddress& server);
std::u16string GetCheckConnectionUrl(const ServerAddress& server);
std::u16string GetSecureAppsUrl(const ServerAddress& server);
std::u16string GetErrorReportUrl(const ServerAddress& server);

// Sent with every request, in this order. The user name, password and computer
// name are form-encoded, so that "&", "=", "+" and "%" in them arrive intact.
struct CommonParameters {
    std::u16string userName;
    std::u16string password;
    std::u16string pc;
    std::u16string version = u"1111";
    std::u16string platform; // "Windows (major.minor.build)"
    std::u16string dotnet = u"Native";
    int64_t idleSeconds = 0;
};

void AddCommonParameters(PostForm& form, const CommonParameters& common);

// Segment -1 asks about the whole file.
struct Question {
    std::u16string fileChecksum;
    std::u16string segmentChecksum; // empty for segment -1
    std::u16string path;
    int64_t size = 0; // file size, or the segment's length
    int64_t totalSize = 0;
    int64_t lastWriteTime = 0; // file time, UTC
    int64_t segment = -1;
    bool prefetching = false;
};

// The form text; the poster sends it as UTF-8 with its terminating zero byte.
std::u16string DoYouHaveItText(const Question& question, const CommonParameters& common);

struct ErrorReport {
    std::u16string code; // "doyouhaveit resp", "sendfile network Undefined", ...
    std::u16string data;
    std::u16string path;
};

std::u16string ErrorReportText(const ErrorReport& report, const CommonParameters& common);

// One transfer. The declared size and checksum are what the question told the
// service: for a segment its length and checksum, for the whole file the file's.
struct Transfer {
    std::u16string fileChecksum;
    std::u16string path;
    int64_t totalSize = 0;
    int64_t lastWriteTime = 0;
    int64_t segment = -1;
    int64_t declaredSize = 0;
    std::u16string declaredChecksum;
};

// The multipart body of "sendfile" over the bytes read for the transfer; none when
// the bytes disagree with the declared size or checksum (the file changed since
// it was checked), so such bytes are never sent. The boundary occurs nowhere in
// the body but at the part limits.
std::optional<std::string> SendFileBody(const Transfer& transfer, std::string_view bytes,
                                        const CommonParameters& common,
                                        const RandomCharacter& random = RandomAlphanumeric);

// The "sendfile" body around its file part, for bytes streamed from the file:
// head + the declared bytes + tail is the body SendFileBody builds. The sender
// checks the streamed bytes against the declaration and against the boundary as
// they go, and withholds the tail when they disagree.
struct SendFileFrame {
    std::string head;
    std::string tail;
    std::u16string boundary;
};
std::optional<SendFileFrame> MakeSendFileFrame(const Transfer& transfer,
                                               const CommonParameters& common,
                                               const RandomCharacter& random = RandomAlphanumeric);

// With the file size n and a segment size S > 0: n / S rounded up segments, the
// last one possibly shorter; in 64 bits, so files beyond 4 GiB split right.
struct ByteRange {
    int64_t offset = 0;
    int64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};
int64_t SegmentCount(int64_t fileSize, int64_t segmentSize);
ByteRange SegmentRange(int64_t fileSize, int64_t segmentSize, int64_t segment);

// Decimal digits with "-" before a negative number.
std::u16string IntegerText(int64_t value);

} // namespace tvn::crawler
