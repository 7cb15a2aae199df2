#pragma once

// A small Exchange web-service endpoint for tests, on 127.0.0.1 over TLS with
// an authority made when it starts: Basic authentication, the service
// description that clients probe with a GET, and an in-memory mailbox that
// answers the operations the adaptor sends in the shapes of the published
// reference examples. Like the real service it refuses what it does not know
// (unknown ids, stale change keys, unsupported restrictions) with an error
// message, and a malformed envelope with a SOAP fault and status 500.
//
// Faults are scripted per POST (status 401 or 500, a reset connection, an
// answer held until the test releases it) and per probe; every request is
// logged in arrival order.

#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace tvn::ewstest {

inline constexpr const char* TypesNamespace =
    "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr const char* MessagesNamespace =
    "http://schemas.microsoft.com/exchange/services/2006/messages";
inline constexpr const char* SoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

class FakeEwsServer {
public:
    enum class Identity {
        Trusted,   // a certificate of the run's authority for localhost
        Untrusted, // the same names, signed by an authority nobody trusts
        PlainHttp, // no TLS at all
        OtherHost, // signed by the run's authority, but for another host name
    };
    enum class PostFault { Unauthorised, ServerError, Reset, Held };

    // Certificates go to `folder`. The mailbox starts with the distinguished
    // folders and no item.
    explicit FakeEwsServer(const std::filesystem::path& folder,
                           Identity identity = Identity::Trusted);
    ~FakeEwsServer();
    FakeEwsServer(const FakeEwsServer&) = delete;
    FakeEwsServer& operator=(const FakeEwsServer&) = delete;

    // "https://localhost:<port>/" (http for PlainHttp): what a user types.
    std::string BaseUrl() const;
    std::string ServiceUrl() const { return BaseUrl() + "EWS/Exchange.asmx"; }
    std::uint16_t Port() const;
    std::filesystem::path AuthorityFile() const { return certificates_.AuthorityFile(); }
    // The trusted identity for "localhost" and 127.0.0.1, for a second server of a test.
    std::filesystem::path ServerIdentityFile() const { return certificates_.ServerFile(); }

    void SetCredentials(const std::string& user, const std::string& password);
    // The prefix the answers give the SOAP envelope: "soap" (the default) or "s".
    void SetSoapPrefix(const std::string& prefix);

    // The next POSTs that carry valid credentials meet these faults, one each.
    void ScriptPostFaults(std::vector<PostFault> faults);
    // The next request of that operation answers one error message with this
    // code instead of being carried out ("ErrorAccessDenied").
    void FailNextOperation(const std::string& operation, const std::string& code);
    // The next `count` probes answer 200 with a page that is not the service.
    void FailProbes(int count);
    // The next POSTs that carry valid credentials get these answers as they
    // stand, one each, whatever they ask (a hostile or broken server).
    void ScriptPostReplies(std::vector<loopback::Reply> replies);
    // The next request of that operation is answered with this text in place
    // of its response element ("<m:FindItemResponse ...>...</...>"), inside
    // the usual envelope, with status 200.
    void AnswerNextOperation(const std::string& operation, const std::string& bodyXml);
    // FindItem and FindFolder answers give at most this many items or folders
    // of a folder each, marked as cut short where more follow, as real servers
    // do; 0 lifts the limit.
    void SetListingLimit(int items);
    // Every listing answer says IncludesLastItemInRange="false", and a page
    // asked past the end gives the last page again.
    void SetListingAlwaysMore(bool always);
    // Every GetItem of that item answers an error message with this code, as
    // a server does for an item it cannot read ("ErrorCorruptData").
    void FailItemReads(const std::string& itemId, const std::string& code);
    // Lets the answer of a post held by PostFault::Held go.
    void ReleaseHeldPosts();

    // The authenticated requests in arrival order: "GET" for a probe, else the
    // local name of the operation element ("FindItem"), faulted ones included.
    std::vector<std::string> Log() const;
    // What was carried out: passed probes ("GET"), operations, and for each
    // mail sent "sent:<subject>", for each deletion "cancellations:<value>".
    std::vector<std::string> Operations() const;
    std::vector<loopback::Request> Requests() const;
    void ClearLog();

    // Mailbox set-up and inspection.
    std::string DistinguishedFolderId(const std::string& name) const;
    std::string AddFolder(const std::string& parentId, const std::string& displayName,
                          const std::string& folderClass);
    // `itemXml` is one item element in the types namespace with prefix "t",
    // as a CreateItem request carries it ("<t:Message>...</t:Message>").
    std::string AddItem(const std::string& folderId, const std::string& itemXml);
    std::string AddAttachment(const std::string& itemId, const std::string& name,
                              const std::string& content);
    int ItemCount(const std::string& folderId) const;
    // The stored item as the service would give it back in full; empty when unknown.
    std::string ItemXml(const std::string& itemId) const;
    bool HasItem(const std::string& itemId) const;
    // Hexadecimal (upper case) PR_ENTRYID and PR_SEARCH_KEY of an item or folder.
    std::string EntryIdHex(const std::string& id) const;
    std::string SearchKeyHex(const std::string& itemId) const;

    struct Folder;
    struct Item;
    struct Attachment;
    struct Mailbox;

private:
    loopback::Reply Handle(const loopback::Request& request);
    loopback::Reply Probe();
    loopback::Reply Post(const loopback::Request& request);
    loopback::Reply Answer(const loopback::Request& request, const TiXmlDocument& document,
                           const std::string& name, const TiXmlElement* operation);
    bool Authorised(const loopback::Request& request) const;

    loopback::TestCertificates certificates_;
    Identity identity_;
    mutable std::mutex lock_;
    std::unique_ptr<Mailbox> mailbox_;
    std::string user_ = "tester";
    std::string password_ = "secret";
    std::string soapPrefix_ = "soap";
    std::deque<PostFault> faults_;
    int failingProbes_ = 0;
    std::map<std::string, std::string> failingOperations_;
    std::deque<loopback::Reply> scriptedReplies_;
    std::map<std::string, std::string> replacedAnswers_;
    int heldCount_ = 0;
    int released_ = 0;
    std::vector<std::string> log_;
    std::vector<std::string> operations_;
    std::unique_ptr<loopback::HttpServer> server_;
};

} // namespace tvn::ewstest
