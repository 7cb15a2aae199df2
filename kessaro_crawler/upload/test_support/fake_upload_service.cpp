/*
 * Plays the upload service in memory for tests. A secure and a plain loopback server pass each
 * request to Serve, which reads it into a ServiceRequest, chooses the answer under the lock of
 * State and records the request. A transfer delivers bytes, and a question asks whether a file or
 * segment is already held. Both are keyed by path and checksum, so changed bytes count as another
 * file. The setters alter how later requests are answered and take the same lock, so a test may
 * call them while the servers run.
 */
#include "kessaro_crawler/upload/test_support/fake_upload_service.h"

#include "kessaro_crawler/upload/checksum.h"
#include "platform/text/encoding.h"

#include <deque>
#include <utility>

namespace tvn::crawler {

namespace {

using FileKey = std::pair<std::string, std::string>; // path, checksum

// The -1 for any other character makes FormDecode keep a percent sign as plain text.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes in a single pass, so a result is not decoded again: "%252B" becomes "%2B", not "+". A
// percent sign without two hex digits after it stays, as in "100%".
std::string FormDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // For "%C3" this is 12 * 16 + 3 = 195, a single byte; a character of several UTF-8
            // bytes comes from several escapes.
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Every body of the client ends with the zero byte of its text conversion. The
// bodies are read in place: a transfer may be a gigabyte.
bool StripZero(std::string_view& body, std::string& problem) {
    if (body.empty() || body.back() != '\0') {
        problem = "body without its terminating zero byte";
        return false;
    }
    // Shortens the view only; the request's own bytes stay as they are.
    body.remove_suffix(1);
    return true;
}

// The first "=" of a piece ends the name, so later ones belong to the value. Only the value is
// decoded, and a repeated name keeps its last value. A piece without "=" sets the problem, but the
// pieces after it are still read.
void ParseForm(std::string_view body, ServiceRequest& request) {
    if (!StripZero(body, request.problem))
        return;
    std::size_t start = 0;
    // The equal case lets an empty body, or one ending in "&", yield a last empty piece, which is
    // reported as a field without "=". After the last piece start is size + 1.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair(body.substr(start, end - start));
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            request.problem = "form field without '=': " + pair;
        else
            request.fields[pair.substr(0, equals)] = FormDecode(pair.substr(equals + 1));
        start = end + 1;
    }
}

// Takes the boundary from the first line of the body, not from a header, and walks from part to
// part. The first problem ends the reading; fields found before it stay in the request.
void ParseMultipart(std::string_view body, ServiceRequest& request) {
    if (!StripZero(body, request.problem))
        return;
    const std::size_t firstLine = body.find("\r\n");
    if (firstLine == std::string::npos) {
        request.problem = "multipart body without a boundary line";
        return;
    }
    const std::string boundary(body.substr(0, firstLine));
    std::size_t at = 0;
    for (;;) {
        // Each round begins exactly at a boundary: at 0 first, later just past the line break that
        // ends a value.
        if (body.compare(at, boundary.size(), boundary) != 0) {
            request.problem = "part does not start with the boundary";
            return;
        }
        at += boundary.size();
        // Two hyphens right after the boundary mark the closing one, which must also end the body.
        if (body.compare(at, 4, "--\r\n") == 0) {
            if (at + 4 != body.size())
                request.problem = "bytes after the closing boundary";
            return;
        }
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        const std::size_t nameStart = body.find("name=\"", at);
        // A name found behind the blank line lies in the value or in a later part, so this part
        // has none.
        if (headEnd == std::string::npos || nameStart == std::string::npos || nameStart > headEnd) {
            request.problem = "part without a name";
            return;
        }
        const std::size_t nameEnd = body.find('"', nameStart + 6);
        const std::string name(body.substr(nameStart + 6, nameEnd - nameStart - 6));
        const std::size_t valueStart = headEnd + 4;
        // Only a line break followed by the boundary ends the value, so file bytes may contain
        // line breaks of their own.
        const std::size_t valueEnd = body.find("\r\n" + boundary, valueStart);
        if (valueEnd == std::string::npos) {
            request.problem = "part without an end";
            return;
        }
        std::string value(body.substr(valueStart, valueEnd - valueStart));
        // File bytes are kept as sent, since a "%" or "+" in them is data. Only the four fields
        // named below are form-decoded.
        if (name == "fc")
            request.content = std::move(value);
        else if (name == "nameoffile" || name == "un" || name == "pw" || name == "pc")
            request.fields[name] = FormDecode(value);
        else
            request.fields[name] = std::move(value);
        at = valueEnd + 2;
    }
}

// On a connection that stays open, the exact byte count tells the client where the answer ends.
loopback::Reply TextAnswer(const std::string& text) {
    return loopback::Reply().Send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(text.size()) + "\r\n\r\n" + text);
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

} // namespace

// A missing field and an empty one look the same here; CheckTransfer searches fields itself to
// tell them apart.
std::string ServiceRequest::Field(const std::string& name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

// Gives -1000 for a missing, malformed or out-of-range number. It must differ from -1, which means
// the whole file in "seg" and "sn". For "12x" two of three characters are used, so the result is
// -1000 and not 12.
int64_t ServiceRequest::Number(const std::string& name) const {
    const std::string text = Field(name);
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        return used == text.size() ? value : -1000;
    } catch (...) {
        return -1000;
    }
}

// What the request handlers and the test share. JoinSegments and AnswerQuestion do not lock, as
// their caller already holds the lock.
struct FakeUploadService::State {
    mutable std::mutex lock;
    int64_t segmentSize = 0;
    std::string delay = "0";
    std::deque<std::string> scriptedAnswers;
    std::vector<QuestionHook> hooks;
    int refusals = 0;
    std::string refusal = "resp=0\n";
    int breaks = 0;
    bool hangQuestions = false;
    bool hangChecks = false;
    std::map<FileKey, std::string> store;
    // Keyed by the whole file first, then by segment number from 0; the inner map's order is the
    // order of the bytes in the file.
    std::map<FileKey, std::map<int64_t, std::string>> segments;
    std::vector<ServiceRequest> requests;

    // An empty delay leaves the line out of the answer.
    std::string DelayLine() const { return delay.empty() ? "" : "delay=" + delay + "\n"; }

    // Joins the segments of a file once they cover it without a gap.
    bool JoinSegments(const FileKey& key, int64_t totalSize) {
        const auto found = segments.find(key);
        if (found == segments.end())
            return false;
        std::string joined;
        int64_t next = 0;
        for (const auto& [number, bytes] : found->second) {
            // The numbers must run 0, 1, 2 and so on: with 0 and 2 held, 2 meets an expected 1 and
            // nothing is joined.
            if (number != next++)
                return false;
            joined += bytes;
        }
        // Unbroken numbers can still lack the end of the file, so size and checksum decide. On
        // failure the segments stay for a later question.
        if (static_cast<int64_t>(joined.size()) != totalSize ||
            Utf8(ChecksumOfBytes(joined)) != key.second)
            return false;
        store[key] = std::move(joined);
        segments.erase(found);
        return true;
    }

    // For segment -1 the question is about the whole file, otherwise about one segment of it.
    // "resp=1" means the bytes are held, "resp=0" that they are not.
    std::string AnswerQuestion(const ServiceRequest& question) {
        const FileKey key{question.Field("p"), question.Field("cs")};
        const int64_t segment = question.Number("seg");
        if (segment == -1) {
            // Segments move into the store only here, so a file sent in segments counts as stored
            // after the next question about the whole of it.
            if (store.count(key) || JoinSegments(key, question.Number("ts")))
                return "resp=1\n" + DelayLine();
            std::string answer = "resp=0\n" + DelayLine();
            // With a segment size of 5, a file of 12 bytes gets "segsize=5" in the answer; one of
            // exactly 5 bytes does not.
            if (segmentSize > 0 && question.Number("ts") > segmentSize)
                answer += "segsize=" + std::to_string(segmentSize) + "\n";
            return answer;
        }
        const auto file = segments.find(key);
        if (file != segments.end()) {
            const auto held = file->second.find(segment);
            // A segment held under the right number but with other bytes is answered like a
            // missing one.
            if (held != file->second.end() &&
                Utf8(ChecksumOfBytes(held->second)) == question.Field("scs"))
                return "resp=1\n" + DelayLine();
        }
        return "resp=0\n" + DelayLine();
    }

    // Checks the transfer's declaration against its bytes, as the service does.
    static std::string CheckTransfer(const ServiceRequest& transfer) {
        const auto size = static_cast<int64_t>(transfer.content.size());
        const std::string checksum = Utf8(ChecksumOfBytes(transfer.content));
        if (transfer.Number("s") != size)
            return "declared size " + transfer.Field("s") + " but " + std::to_string(size) +
                   " bytes";
        // For a segment, "cs" belongs to the whole file and cannot be compared with these bytes;
        // "scs" is the one that describes them.
        if (transfer.Number("sn") == -1) {
            if (transfer.Field("cs") != checksum)
                return "declared checksum differs from the bytes";
            if (transfer.Number("ts") != size)
                return "whole file of another size";
        } else if (transfer.Field("scs") != checksum) {
            return "declared segment checksum differs from the bytes";
        }
        // Only presence is checked, so an empty value passes; the first missing name is reported.
        for (const char* name :
             {"a", "ts", "lm", "un", "pw", "pc", "ver", "platfm", "dotnet", "its", "nameoffile"}) {
            if (!transfer.fields.count(name))
                return std::string("no field ") + name;
        }
        return {};
    }
};

// The state exists before the servers do, as their handlers use it. The flag given to Serve tells
// which server took the request. An empty identity selects the certificates' own server file.
FakeUploadService::FakeUploadService(const loopback::TestCertificates& certificates,
                                     const std::filesystem::path& identity)
    : state_(std::make_unique<State>()) {
    secure_ = std::make_unique<loopback::HttpServer>(
        [this](const loopback::Request& request) { return Serve(request, true); },
        identity.empty() ? certificates.ServerFile() : identity);
    secure_->KeepConnectionsOpen();
    secure_->KeepNoRequests();
    plain_ = std::make_unique<loopback::HttpServer>(
        [this](const loopback::Request& request) { return Serve(request, false); });
    plain_->KeepConnectionsOpen();
    plain_->KeepNoRequests();
}

FakeUploadService::~FakeUploadService() {
    // Both servers go while the state their handlers use is still alive.
    secure_.reset();
    plain_.reset();
}

// Each entry reads as host, port, then the address and port to connect to instead. Both host names
// on port 443 lead to the secure server; port 80 leads to the plain one.
std::vector<std::string> FakeUploadService::ConnectTo() const {
    const std::string secure = "127.0.0.1:" + std::to_string(secure_->port());
    return {"ws.localhost:443:" + secure, "apps.localhost:443:" + secure,
            "apps.localhost:80:127.0.0.1:" + std::to_string(plain_->port())};
}

void FakeUploadService::SetSegmentSize(int64_t bytes) {
    std::lock_guard guard(state_->lock);
    state_->segmentSize = bytes;
}

void FakeUploadService::SetDelay(std::string delay) {
    std::lock_guard guard(state_->lock);
    state_->delay = std::move(delay);
}

void FakeUploadService::AnswerQuestions(std::vector<std::string> answers) {
    std::lock_guard guard(state_->lock);
    // Added behind answers still waiting; each is used for one question, in order.
    state_->scriptedAnswers.insert(state_->scriptedAnswers.end(), answers.begin(), answers.end());
}

void FakeUploadService::OnQuestion(QuestionHook hook) {
    std::lock_guard guard(state_->lock);
    state_->hooks.push_back(std::move(hook));
}

// Replaces the count and the answer of an earlier call rather than adding to them.
void FakeUploadService::RefuseTransfers(int count, std::string answer) {
    std::lock_guard guard(state_->lock);
    state_->refusals = count;
    state_->refusal = std::move(answer);
}

void FakeUploadService::BreakTransfers(int count) {
    std::lock_guard guard(state_->lock);
    state_->breaks = count;
}

void FakeUploadService::HangConnectivityChecks() {
    std::lock_guard guard(state_->lock);
    state_->hangChecks = true;
}

void FakeUploadService::HangQuestions() {
    std::lock_guard guard(state_->lock);
    state_->hangQuestions = true;
}

// Sets up an interrupted upload: the first count segments are held under the checksum of the whole
// file, as if they had been transferred.
void FakeUploadService::KeepSegments(const std::string& path, const std::string& bytes,
                                     int64_t segmentSize, int64_t count) {
    std::lock_guard guard(state_->lock);
    auto& held = state_->segments[{path, Utf8(ChecksumOfBytes(bytes))}];
    for (int64_t i = 0; i < count; ++i) {
        const ByteRange range = SegmentRange(static_cast<int64_t>(bytes.size()), segmentSize, i);
        held[i] = bytes.substr(static_cast<std::size_t>(range.offset),
                               static_cast<std::size_t>(range.length));
    }
}

void FakeUploadService::Keep(const std::string& path, const std::string& bytes) {
    std::lock_guard guard(state_->lock);
    state_->store[{path, Utf8(ChecksumOfBytes(bytes))}] = bytes;
}

// Finds whole files only; segments not yet joined give no result.
std::optional<std::string> FakeUploadService::Stored(const std::string& path,
                                                     const std::u16string& checksum) const {
    std::lock_guard guard(state_->lock);
    const auto found = state_->store.find({path, Utf8(checksum)});
    if (found == state_->store.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::pair<std::string, std::string>> FakeUploadService::StoredFiles() const {
    std::lock_guard guard(state_->lock);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [key, bytes] : state_->store)
        files.emplace_back(key.first, bytes);
    return files;
}

std::vector<ServiceRequest> FakeUploadService::Requests() const {
    std::lock_guard guard(state_->lock);
    return state_->requests;
}

std::vector<ServiceRequest> FakeUploadService::Requests(ServiceRequest::Kind kind) const {
    std::vector<ServiceRequest> chosen;
    // Requests() takes the lock and returns a copy, so this overload must not lock as well, and
    // moving out of that copy leaves the record intact.
    for (ServiceRequest& request : Requests()) {
        if (request.kind == kind)
            chosen.push_back(std::move(request));
    }
    return chosen;
}

int FakeUploadService::SecureConnections() const {
    return secure_->ConnectionCount();
}

loopback::Reply FakeUploadService::Serve(const loopback::Request& request, bool secure) {
    ServiceRequest understood;
    understood.connection = request.connection;
    understood.secure = secure;
    understood.contentType = request.Header("Content-Type");
    std::optional<loopback::Reply> reply;

    // What a request says depends on its bytes alone: it is read before the
    // lock, so that one connection's parsing and checksums do not hold up another's.
    enum class Route { Check, Unexpected, ErrorReport, Transfer, Question };
    Route route = Route::Question;
    if (request.method == "GET" && request.target == "/checkconn.html") {
        route = Route::Check;
        understood.kind = ServiceRequest::Kind::ConnectivityCheck;
        understood.answer = "ok";
    } else if (request.method != "POST" || !secure) {
        route = Route::Unexpected;
        understood.problem = "unexpected " + request.method + " " + request.target;
    } else if (request.target == "/l/errorlog.php") {
        route = Route::ErrorReport;
        understood.kind = ServiceRequest::Kind::ErrorReport;
        ParseForm(request.body, understood);
        understood.answer = "ok";
    } else if (request.target != "/") {
        route = Route::Unexpected;
        understood.problem = "unexpected target " + request.target;
    } else if (understood.contentType == "application/octet-stream") {
        route = Route::Transfer;
        understood.kind = ServiceRequest::Kind::Transfer;
        ParseMultipart(request.body, understood);
        // A body that could not be read keeps its first problem instead of gaining a misleading
        // one about missing fields.
        if (understood.problem.empty())
            understood.problem = State::CheckTransfer(understood);
    } else {
        understood.kind = ServiceRequest::Kind::Question;
        ParseForm(request.body, understood);
    }

    std::lock_guard guard(state_->lock);
    if (route == Route::Check) {
        if (state_->hangChecks)
            reply = loopback::Reply().Hang();
    } else if (route == Route::Transfer) {
        // Breaking comes before every other outcome: the transfer is not stored and does not use
        // up a refusal.
        if (state_->breaks > 0) {
            --state_->breaks;
            reply = loopback::Reply().Cut();
        } else if (!understood.problem.empty()) {
            understood.answer = "resp=0\n";
        } else if (state_->refusals > 0) {
            // Only a transfer that passed the checks uses up a refusal, so a faulty one does not
            // shift the count.
            --state_->refusals;
            understood.answer = state_->refusal;
        } else {
            // The path in "nameoffile" must equal the "p" of a later question for that question to
            // find the bytes.
            const FileKey key{understood.Field("nameoffile"), understood.Field("cs")};
            const int64_t segment = understood.Number("sn");
            if (segment == -1)
                state_->store[key] = understood.content;
            else
                state_->segments[key][segment] = understood.content;
            understood.answer = "resp=1\n";
        }
    } else if (route == Route::Question) {
        // A hanging question still runs every hook, so a test can notice its arrival; the hooks'
        // answers are ignored and no scripted answer is used up.
        if (state_->hangQuestions) {
            reply = loopback::Reply().Hang();
            for (const QuestionHook& hook : state_->hooks)
                hook(understood);
        } else if (!understood.problem.empty() || understood.Field("a") != "hi") {
            understood.answer = "resp=error\n";
        } else if (!state_->scriptedAnswers.empty()) {
            understood.answer = state_->scriptedAnswers.front();
            state_->scriptedAnswers.pop_front();
        } else {
            // The first hook that gives an answer ends the search. Hooks run with the lock held,
            // and the mutex cannot be taken twice, so a hook must not call the methods here that
            // lock it.
            for (const QuestionHook& hook : state_->hooks) {
                if (auto scripted = hook(understood)) {
                    understood.answer = *scripted;
                    break;
                }
            }
            // Also reached when a hook gave an empty text, which therefore counts as no answer.
            if (understood.answer.empty())
                understood.answer = state_->AnswerQuestion(understood);
        }
    }
    if (!reply)
        reply = TextAnswer(understood.answer);
    // Comes after the reply is built, since the move empties understood. Hung and cut requests are
    // recorded too, and before the reply is returned.
    state_->requests.push_back(std::move(understood));
    return *std::move(reply);
}

} // namespace tvn::crawler
