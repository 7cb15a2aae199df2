/*
 * Builds the addresses and request bodies of the upload protocol from plain structs. Each body is
 * a PostForm filled field by field in a fixed order, with AddCommonParameters supplying the shared
 * fields. A transfer can be built in two ways, in memory by SendFileBody or as a head and tail
 * around streamed bytes by MakeSendFileFrame; both write their fields through AddTransferFields,
 * which keeps the two bodies identical. SegmentCount and SegmentRange give the arithmetic for
 * cutting a file into the segments those requests name.
 */
#include "kessaro_crawler/upload/upload_messages.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/service_text.h"
#include "platform/text/encoding.h"

#include <algorithm>

namespace tvn::crawler {

namespace {

std::u16string Host(const ServerAddress& server, std::u16string_view name) {
    return server.serverPrefix + std::u16string(name) + server.baseServerDomain;
}

// The multipart fields of "sendfile" before the file part, in wire order; the
// declared size and checksum stand for the bytes of the file part.
void AddTransferFields(PostForm& form, const Transfer& transfer, const CommonParameters& common) {
    // For a whole file the declared checksum is the file's own, so it goes into "cs" and "scs"
    // stays empty. For a segment, "cs" still names the whole file and "scs" carries the segment's
    // checksum.
    const bool whole = transfer.segment == -1;
    form.AddField(u"a", u"s");
    form.AddField(u"cs", whole ? transfer.declaredChecksum : transfer.fileChecksum);
    form.AddField(u"scs", whole ? std::u16string() : transfer.declaredChecksum);
    form.AddField(u"s", IntegerText(transfer.declaredSize));
    form.AddField(u"ts", IntegerText(transfer.totalSize));
    form.AddField(u"sn", IntegerText(transfer.segment));
    form.AddField(u"lm", FileTimeToText(transfer.lastWriteTime));
    AddCommonParameters(form, common);
    form.AddField(u"nameoffile", UrlEncode(transfer.path));
}

// Compares the length first, so bytes of the wrong size are refused without computing a checksum.
bool AgreesWithDeclaration(const Transfer& transfer, std::string_view bytes) {
    return static_cast<int64_t>(bytes.size()) == transfer.declaredSize &&
           ChecksumOfBytes(bytes) == transfer.declaredChecksum;
}

} // namespace

std::u16string GetServiceUrl(const ServerAddress& server) {
    return u"https://" + Host(server, u"ws.");
}

std::u16string GetAppsUrl(const ServerAddress& server) {
    return u"http://" + Host(server, u"apps.");
}

std::u16string GetCheckConnectionUrl(const ServerAddress& server) {
    return GetAppsUrl(server) + u"/checkconn.html";
}

std::u16string GetSecureAppsUrl(const ServerAddress& server) {
    return u"https://" + Host(server, u"apps.");
}

std::u16string GetErrorReportUrl(const ServerAddress& server) {
    return GetSecureAppsUrl(server) + u"/l/errorlog.php";
}

int64_t SegmentCount(int64_t fileSize, int64_t segmentSize) {
    if (fileSize <= 0 || segmentSize <= 0)
        return 0;
    // Rounds up through the remainder, since adding segmentSize - 1 first could overflow for huge
    // values: 10 / 3 is 3 with remainder 1, so 4 segments.
    return fileSize / segmentSize + (fileSize % segmentSize != 0 ? 1 : 0);
}

ByteRange SegmentRange(int64_t fileSize, int64_t segmentSize, int64_t segment) {
    if (segment < 0 || segment >= SegmentCount(fileSize, segmentSize))
        return {};
    // Cannot overflow: a segment below the count starts before the end of the file. For 10 bytes
    // in threes, segment 3 starts at 9 and gets min(1, 3) = 1 byte.
    const int64_t offset = segment * segmentSize;
    return {offset, std::min(fileSize - offset, segmentSize)};
}

std::u16string IntegerText(int64_t value) {
    return platform::Utf8ToUtf16(std::to_string(value));
}

void AddCommonParameters(PostForm& form, const CommonParameters& common) {
    form.AddField(u"un", UrlEncode(common.userName));
    form.AddField(u"pw", UrlEncode(common.password));
    form.AddField(u"pc", UrlEncode(common.pc));
    form.AddField(u"ver", common.version);
    form.AddField(u"platfm", common.platform);
    form.AddField(u"dotnet", common.dotnet);
    form.AddField(u"its", IntegerText(common.idleSeconds));
}

std::u16string DoYouHaveItText(const Question& question, const CommonParameters& common) {
    PostForm form = PostForm::Plain();
    form.AddField(u"a", u"hi");
    form.AddField(u"cs", question.fileChecksum);
    form.AddField(u"scs", question.segment == -1 ? std::u16string() : question.segmentChecksum);
    form.AddField(u"p", UrlEncode(question.path));
    form.AddField(u"s", IntegerText(question.size));
    form.AddField(u"ts", IntegerText(question.totalSize));
    form.AddField(u"lm", FileTimeToText(question.lastWriteTime));
    form.AddField(u"seg", IntegerText(question.segment));
    if (question.prefetching)
        form.AddField(u"thr", u"p");
    AddCommonParameters(form, common);
    return form.GetText();
}

std::u16string ErrorReportText(const ErrorReport& report, const CommonParameters& common) {
    PostForm form = PostForm::Plain();
    // The code goes in unencoded, unlike the data and path, so it must not contain "&" or "=".
    form.AddField(u"errorCode", report.code);
    form.AddField(u"errorData", UrlEncode(report.data));
    form.AddField(u"path", UrlEncode(report.path));
    AddCommonParameters(form, common);
    return form.GetText();
}

std::optional<std::string> SendFileBody(const Transfer& transfer, std::string_view bytes,
                                        const CommonParameters& common,
                                        const RandomCharacter& random) {
    if (!AgreesWithDeclaration(transfer, bytes))
        return std::nullopt;
    // The file part refuses a boundary met in the fields or the bytes; the next
    // boundary is tried then, which keeps the common case to one writing.
    for (;;) {
        // A refused form already has the old boundary between its fields, so each try starts a new
        // one. The loop ends only if random eventually yields a boundary that is absent from the
        // body.
        std::u16string boundary;
        MakeBoundary(boundary, random);
        PostForm form = PostForm::Multipart(std::move(boundary));
        AddTransferFields(form, transfer, common);
        if (form.AddFilePart(u"fc", bytes))
            return form.Bytes();
    }
}

std::optional<SendFileFrame> MakeSendFileFrame(const Transfer& transfer,
                                               const CommonParameters& common,
                                               const RandomCharacter& random) {
    // The probe only supplies the field texts to search. The file's bytes are not available here,
    // so the boundary is checked against the fields alone.
    PostForm probe = PostForm::Multipart(u"\n");
    AddTransferFields(probe, transfer, common);
    SendFileFrame frame;
    frame.boundary = MakeBoundaryNotIn({}, probe.GetText(), random);
    PostForm form = PostForm::Multipart(frame.boundary);
    AddTransferFields(form, transfer, common);
    if (!form.AddFilePart(u"fc", {}))
        return std::nullopt;
    // Must equal the end of the form's bytes exactly, including the terminating zero byte, because
    // the next line cuts the head by this length.
    frame.tail = ToUtf8(u"\r\n" + frame.boundary + u"--\r\n");
    // With an empty file part, removing the tail leaves everything up to the point where the
    // file's first byte belongs.
    frame.head = form.Bytes().substr(0, form.Bytes().size() - frame.tail.size());
    return frame;
}

} // namespace tvn::crawler
