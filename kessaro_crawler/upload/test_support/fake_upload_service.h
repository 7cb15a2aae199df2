#pragma once

// A stand-in for the online backup service on 127.0.0.1, for tests of the
// upload client: an HTTPS listener (keep-alive, a test-CA certificate for
// "ws.localhost" and "apps.localhost") for the questions, transfers and error
// reports, and a plain HTTP listener for the connectivity check. It reads the
// forms and multipart bodies as a service would, checks every declared size
// and checksum by the service's checksum rule, keeps files by (path,
// checksum), joins segments, records every request, and plays the faults a
// test scripts.

#include "kessaro_crawler/upload/upload_messages.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvn::crawler {

// One request as the service understood it.
struct ServiceRequest {
    enum class Kind { Question, Transfer, ErrorReport, ConnectivityCheck, Unknown };
    Kind kind = Kind::Unknown;
    // Field values, decoded (UTF-8): "+" and "%XX" undone in forms.
    std::map<std::string, std::string> fields;
    // The "fc" part of a transfer.
    std::string content;
    std::string contentType;
    // What the service answered; empty for a scripted break.
    std::string answer;
    int connection = 0; // of its listener, from 1
    bool secure = true;
    // Why the service refused the request, empty when it did not.
    std::string problem;

    std::string Field(const std::string& name) const;
    int64_t Number(const std::string& name) const; // -1000 when absent or not a number
};

class FakeUploadService {
public:
    // identity: the TLS certificate (for example the untrusted one); empty: the
    // trusted server certificate of `certificates`.
    explicit FakeUploadService(const loopback::TestCertificates& certificates,
                               const std::filesystem::path& identity = {});
    ~FakeUploadService();
    FakeUploadService(const FakeUploadService&) = delete;
    FakeUploadService& operator=(const FakeUploadService&) = delete;

    // The address the client builds its URLs from, and the loopback map that
    // sends those default-port URLs here.
    static ServerAddress Address() { return {u"", u"localhost"}; }
    std::vector<std::string> ConnectTo() const;

    // Offered with a wanted file larger than this; 0 (the default): whole files.
    void SetSegmentSize(int64_t bytes);
    // The "delay" line of every question's answer; none when empty.
    void SetDelay(std::string delay);
    // Answers the next questions with these texts, one each, before anything
    // else (a scripted answer is not checked against the store).
    void AnswerQuestions(std::vector<std::string> answers);
    // Called for each question before the store is looked at; an answer it
    // gives is sent instead. Several hooks run in the order they were added.
    using QuestionHook = std::function<std::optional<std::string>(const ServiceRequest&)>;
    void OnQuestion(QuestionHook hook);
    // Refuses (resp=0, or this answer) the next `count` transfers that would
    // have been accepted.
    void RefuseTransfers(int count, std::string answer = "resp=0\n");
    // Ends the next `count` transfers by closing the connection without answer.
    void BreakTransfers(int count);
    // Holds the questions that follow without answering them, until it stops.
    void HangQuestions();
    // Holds the connectivity checks that follow, until it stops.
    void HangConnectivityChecks();
    // Already holds this file.
    void Keep(const std::string& path, const std::string& bytes);
    // Already holds the first `count` segments of this file, from an upload that
    // broke off.
    void KeepSegments(const std::string& path, const std::string& bytes, int64_t segmentSize,
                      int64_t count);

    // The bytes kept for (path, checksum), if any; path as the client wrote it.
    std::optional<std::string> Stored(const std::string& path,
                                      const std::u16string& checksum) const;
    // Every file kept, as (path, bytes), in path order.
    std::vector<std::pair<std::string, std::string>> StoredFiles() const;
    std::vector<ServiceRequest> Requests() const;
    std::vector<ServiceRequest> Requests(ServiceRequest::Kind kind) const;
    // TLS connections accepted so far.
    int SecureConnections() const;

private:
    struct State;
    loopback::Reply Serve(const loopback::Request& request, bool secure);

    std::unique_ptr<State> state_;
    std::unique_ptr<loopback::HttpServer> secure_;
    std::unique_ptr<loopback::HttpServer> plain_;
};

} // namespace tvn::crawler
