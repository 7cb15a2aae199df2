#pragma once

// The transport of the Exchange web service: one libcurl handle that keeps
// its connection and authentication from one request to the next, and one
// worker that takes the posted requests in order, wraps each body in a SOAP
// envelope and posts it over HTTPS (peer and host verified).
//
// Connect first checks that the URL answers like the service (a GET whose
// answer holds its description). A request the server may have carried out
// is never sent twice: only reads are tried again after a failing status,
// and every request after a refused authentication. A cancel aborts the POST
// in progress.

#include "tessaro/adaptors/exchange/answer_text.h"
#include "tessaro/adaptors/exchange/request_provider.h"
#include "tessaro/toolbox/web/web_download.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// The settings, in the order the data source hands them over.
struct ExchangeConnection {
    std::string serviceUrl;
    std::u16string login;
    std::u16string password;
    std::string domain; // carried, used by no request
    std::u16string port; // empty: 443
};

class CExchange2007 : public IRequestProvider, public CUrl {
public:
    explicit CExchange2007(ExchangeConnection connection);
    ~CExchange2007() override;

    int Run() override;
    void Cancel() override;

    bool Connect() override;
    bool Disconnect() override;
    bool Reconnect() override;
    bool PostRequest(IWebRequest* request) override;
    // Replaces everything but the port, the URL as given, and connects again.
    virtual bool SetConnection(const std::string& serviceUrl, const std::u16string& login,
                               const std::u16string& password, const std::string& domain);

    // "host:port" of a web proxy, a scheme libcurl knows in front or not;
    // empty (the default): a direct connection whatever the environment
    // says. Takes effect at the next Connect.
    void SetProxy(const std::string& proxy) { proxy_ = proxy; }

    const std::string& GetServiceUrl() const { return serviceUrl_; }
    // The port the handle is given: 443 for an empty setting, 0 (the scheme's
    // own) for one that is not a number.
    long GetPort() const;

    // An answer longer than this ends its transfer as failed, so a server
    // cannot fill the memory.
    static void SetMaxAnswerSize(std::size_t bytes);
    static std::size_t GetMaxAnswerSize();

private:
    bool CreateHandle();
    void ReleaseHandle();
    bool ProbeService();
    std::string BuildSoapMessage(const std::string& body) const;
    bool SendSoapRequest(const std::string& message, AnswerText& received);
    void ProcessRequest(IWebRequest& request);
    IWebRequest* TakeNextRequest();
    void ApplyConnectionSettings();
    // Runs the transfer set up on the handle; false when it did not complete.
    bool Perform();

    std::string domain_;
    std::u16string login_;
    std::u16string password_;
    std::string serviceUrl_;
    std::u16string port_;
    std::string proxy_;
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<IWebRequest*> queue_;
    // Set by Cancel, cleared by Connect: the probe of a new connection runs
    // while the stopped worker's cancel request still stands.
    std::atomic<bool> abortTransfers_{false};
    void* multiHandle_ = nullptr; // keeps the connections between transfers
    struct curl_slist* postHeaders_ = nullptr;
};
