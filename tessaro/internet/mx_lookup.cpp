#include "tessaro/internet/mx_lookup.h"

#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/toolbox/conversions.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

enum class LookupStatus { Answer, NoData, NoDomain, Failed, Stopped };

struct Reply {
    LookupStatus status;
    ns_msg message;
};

struct NameServer {
    std::string address;
    std::uint16_t port = 53;
};

std::mutex& SettingLock() {
    static std::mutex lock;
    return lock;
}

NameServer& Setting() {
    static NameServer server;
    return server;
}

NameServer CurrentNameServer() {
    std::lock_guard guard(SettingLock());
    return Setting();
}

// One resolver state per query: the library's state is not shared between
// threads, and a state of our own can carry the configured server and port.
class Resolver {
public:
    Resolver() {
        ready_ = res_ninit(&state_) == 0;
        if (!ready_)
            return;
        // A server that does not answer costs a few seconds, not a minute.
        state_.retrans = 2;
        state_.retry = 2;
        const NameServer server = CurrentNameServer();
        if (server.address.empty())
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port);
        if (inet_pton(AF_INET, server.address.c_str(), &address.sin_addr) != 1)
            return;
        state_.nsaddr_list[0] = address;
        state_.nscount = 1;
    }
    ~Resolver() {
        if (ready_)
            res_nclose(&state_);
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    bool Ready() const { return ready_; }

    // Asks each server in turn over UDP, each wait bounded and watching Stop
    // (the library's own waits cannot be interrupted).
    Reply Query(const std::string& name, ns_type type, IProgress* stop) {
        unsigned char query[NS_PACKETSZ];
        const int queryLength = res_nmkquery(&state_, ns_o_query, name.c_str(), ns_c_in, type,
                                             nullptr, 0, nullptr, query, sizeof query);
        if (queryLength < 0)
            return {LookupStatus::NoDomain, {}};
        answer_.resize(NS_MAXMSG);
        for (int attempt = 0; attempt < state_.retry; ++attempt) {
            for (int server = 0; server < state_.nscount; ++server) {
                // An IPv6 server is the library's to ask, as is a truncated
                // answer (again over TCP): both without the watch on Stop.
                const bool own = state_.nsaddr_list[server].sin_family == AF_INET;
                int length =
                    own ? Exchange(state_.nsaddr_list[server], query, queryLength, stop) : 0;
                if (length == StoppedLength)
                    return {LookupStatus::Stopped, {}};
                if (!own || (length > 0 && (answer_[2] & 0x02) != 0))
                    length = res_nsend(&state_, query, queryLength, answer_.data(),
                                       static_cast<int>(answer_.size()));
                if (length <= 0)
                    continue;
                ns_msg message{};
                if (ns_initparse(answer_.data(), length, &message) != 0)
                    continue;
                switch (ns_msg_getflag(message, ns_f_rcode)) {
                case ns_r_noerror:
                    return {ns_msg_count(message, ns_s_an) > 0 ? LookupStatus::Answer
                                                               : LookupStatus::NoData,
                            message};
                case ns_r_nxdomain:
                    return {LookupStatus::NoDomain, {}};
                default:
                    // Server failure, refusal: another server may know.
                    continue;
                }
            }
        }
        return {LookupStatus::Failed, {}};
    }

private:
    static constexpr int StoppedLength = -2;

    // The reply's length, 0 without one in time, StoppedLength on Stop.
    int Exchange(const sockaddr_in& server, const unsigned char* query, int length,
                 IProgress* stop) {
        const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (handle < 0)
            return 0;
        // Connected: replies from any other address are not taken.
        if (::connect(handle, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 ||
            ::send(handle, query, static_cast<std::size_t>(length), 0) != length) {
            ::close(handle);
            return 0;
        }
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::seconds(std::max(state_.retrans, 1));
        int result = 0;
        for (;;) {
            if (stop != nullptr && stop->IsCancelled()) {
                result = StoppedLength;
                break;
            }
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            const auto slice = std::min<std::chrono::steady_clock::duration>(left, StopCheck);
            pollfd wanted{handle, POLLIN, 0};
            const int ready = ::poll(
                &wanted, 1,
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
            if (ready <= 0)
                continue;
            const ssize_t got = ::recv(handle, answer_.data(), answer_.size(), 0);
            // A refused port shows as an error: this server is out.
            if (got < 0)
                break;
            // Only the reply to this query counts (same id, a response).
            if (got >= NS_HFIXEDSZ && std::memcmp(answer_.data(), query, 2) == 0 &&
                (answer_[2] & 0x80) != 0) {
                result = static_cast<int>(got);
                break;
            }
        }
        ::close(handle);
        return result;
    }

    static constexpr auto StopCheck = std::chrono::milliseconds(250);
    struct __res_state state_ {};
    bool ready_ = false;
    std::vector<unsigned char> answer_;
};

struct Exchanger {
    unsigned preference;
    std::string name;
};

std::optional<Exchanger> ReadExchanger(const ns_msg& message, const ns_rr& record) {
    if (ns_rr_type(record) != ns_t_mx || ns_rr_rdlen(record) < 3)
        return std::nullopt;
    const unsigned char* data = ns_rr_rdata(record);
    char name[NS_MAXDNAME] = {};
    if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) <
        0)
        return std::nullopt;
    // "." is the domain saying it takes no mail at all.
    if (name[0] == '\0' || std::strcmp(name, ".") == 0)
        return std::nullopt;
    return Exchanger{ns_get16(data), ToLowerA(name)};
}

// Answer only with a usable address in `address`; NoData when the host has
// none usable.
LookupStatus LookUpAddress(const std::string& host, std::string& address, IProgress* stop) {
    Resolver resolver;
    if (!resolver.Ready())
        return LookupStatus::Failed;
    Reply answer = resolver.Query(host, ns_t_a, stop);
    if (answer.status != LookupStatus::Answer)
        return answer.status;
    for (int index = 0; index < ns_msg_count(answer.message, ns_s_an); ++index) {
        ns_rr record{};
        if (ns_parserr(&answer.message, ns_s_an, index, &record) != 0)
            break;
        // The unspecified address names no host: a connect to it would reach
        // this machine.
        if (ns_rr_type(record) != ns_t_a || ns_rr_rdlen(record) != 4 ||
            std::memcmp(ns_rr_rdata(record), "\0\0\0\0", 4) == 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text);
        address = text;
        return LookupStatus::Answer;
    }
    return LookupStatus::NoData;
}

int FailureCode(LookupStatus status) {
    if (status == LookupStatus::Stopped)
        return CodeSendStopped;
    return status == LookupStatus::Failed ? CodeDnsFailed : 0;
}

} // namespace

void SetMailNameServer(const std::string& address, std::uint16_t port) {
    std::lock_guard guard(SettingLock());
    Setting() = {address, port};
}

bool MailNameServerIsSet() {
    return !CurrentNameServer().address.empty();
}

int DNSTolvane::MXResolve(const std::string& domain, std::vector<std::string>& exchangers,
                          IProgress* stop) {
    exchangers.clear();
    // An address without a domain asks nothing (the query would go to the root).
    if (domain.empty())
        return 0;
    Resolver resolver;
    if (!resolver.Ready())
        return CodeDnsUnavailable;
    Reply answer = resolver.Query(domain, ns_t_mx, stop);
    if (answer.status == LookupStatus::NoDomain)
        return 0;
    if (const int failed = FailureCode(answer.status); failed != 0)
        return failed;
    std::vector<Exchanger> found;
    bool anyExchangerRecord = false;
    for (int index = 0; answer.status == LookupStatus::Answer &&
                        index < ns_msg_count(answer.message, ns_s_an);
         ++index) {
        ns_rr record{};
        if (ns_parserr(&answer.message, ns_s_an, index, &record) != 0)
            break;
        anyExchangerRecord = anyExchangerRecord || ns_rr_type(record) == ns_t_mx;
        if (std::optional<Exchanger> exchanger = ReadExchanger(answer.message, record))
            found.push_back(std::move(*exchanger));
    }
    // Only a domain that exists and has no exchanger record has its own
    // address as its implicit exchanger (RFC 5321, 5.1); a "." record
    // (RFC 7505) means no mail at all.
    if (!anyExchangerRecord) {
        std::string address;
        const LookupStatus addressed = LookUpAddress(domain, address, stop);
        if (const int failed = FailureCode(addressed); failed != 0)
            return failed;
        if (addressed == LookupStatus::Answer)
            exchangers.push_back(ToLowerA(domain));
        return 0;
    }
    // Preference decides the order (RFC 5321); a name listed again with a
    // higher value adds nothing.
    std::sort(found.begin(), found.end(), [](const Exchanger& a, const Exchanger& b) {
        return a.preference != b.preference ? a.preference < b.preference : a.name < b.name;
    });
    for (const Exchanger& exchanger : found)
        if (std::find(exchangers.begin(), exchangers.end(), exchanger.name) == exchangers.end())
            exchangers.push_back(exchanger.name);
    return 0;
}

int DNSTolvane::AddressResolve(const std::string& host, std::string& address, IProgress* stop) {
    const LookupStatus status = LookUpAddress(host, address, stop);
    if (status == LookupStatus::Stopped)
        return CodeSendStopped;
    return status == LookupStatus::Answer ? 0 : CodeHostNotResolved;
}
