#include "tessaro/internet/mx_lookup.h"

#include "tessaro/internet/mail_socket.h"
#include "tessaro/toolbox/conversions.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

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

    // The parsed answer; none when the name is unknown, has no record of the
    // type or the server did not answer.
    std::optional<ns_msg> Query(const std::string& name, ns_type type) {
        answer_.resize(NS_MAXMSG);
        const int length = res_nquery(&state_, name.c_str(), ns_c_in, type, answer_.data(),
                                      static_cast<int>(answer_.size()));
        if (length < 0)
            return std::nullopt;
        ns_msg message{};
        if (ns_initparse(answer_.data(), length, &message) != 0)
            return std::nullopt;
        return message;
    }

private:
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

} // namespace

void SetMailNameServer(const std::string& address, std::uint16_t port) {
    std::lock_guard guard(SettingLock());
    Setting() = {address, port};
}

bool MailNameServerIsSet() {
    return !CurrentNameServer().address.empty();
}

int DNSTolvane::MXResolve(const std::string& domain, std::vector<std::string>& exchangers) {
    exchangers.clear();
    // An address without a domain asks nothing (the query would go to the root).
    if (domain.empty())
        return 0;
    Resolver resolver;
    if (!resolver.Ready())
        return CodeDnsUnavailable;
    std::optional<ns_msg> answer = resolver.Query(domain, ns_t_mx);
    std::vector<Exchanger> found;
    bool anyExchangerRecord = false;
    for (int index = 0; answer && index < ns_msg_count(*answer, ns_s_an); ++index) {
        ns_rr record{};
        if (ns_parserr(&*answer, ns_s_an, index, &record) != 0)
            break;
        anyExchangerRecord = anyExchangerRecord || ns_rr_type(record) == ns_t_mx;
        if (std::optional<Exchanger> exchanger = ReadExchanger(*answer, record))
            found.push_back(std::move(*exchanger));
    }
    // Without any exchanger record the domain's own address is its implicit
    // exchanger (RFC 5321, 5.1); a "." record (RFC 7505) means no mail at all.
    std::string address;
    if (!anyExchangerRecord && AddressResolve(domain, address) == 0) {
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

int DNSTolvane::AddressResolve(const std::string& host, std::string& address) {
    Resolver resolver;
    if (!resolver.Ready())
        return CodeHostNotResolved;
    std::optional<ns_msg> answer = resolver.Query(host, ns_t_a);
    if (!answer)
        return CodeHostNotResolved;
    for (int index = 0; index < ns_msg_count(*answer, ns_s_an); ++index) {
        ns_rr record{};
        if (ns_parserr(&*answer, ns_s_an, index, &record) != 0)
            break;
        // The unspecified address names no host: a connect to it would reach
        // this machine.
        if (ns_rr_type(record) != ns_t_a || ns_rr_rdlen(record) != 4 ||
            std::memcmp(ns_rr_rdata(record), "\0\0\0\0", 4) == 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text);
        address = text;
        return 0;
    }
    return CodeHostNotResolved;
}
