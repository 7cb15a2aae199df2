// CSMTP's direct delivery: each recipient's domain straight to its mail exchangers.
#include "tessaro/internet/smtp_client.h"

#include "tessaro/interfaces/progress.h"
#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/mx_lookup.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

int CSMTP::FindDomainNameInMailAddress(const std::string& address, std::string& domain) {
    const std::size_t at = address.find('@');
    domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    return 0;
}

int CSMTP::BuildNodeDomainNameListFromDestList(std::vector<std::string> recipients,
                                               std::vector<NodeDomainName>& nodes,
                                               IProgress* sink) {
    // std::unique drops neighbours only, hence the sort first. The sort also fixes the order of
    // the nodes: a domain stands where its first address falls.
    std::sort(recipients.begin(), recipients.end());
    recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
    for (const std::string& recipient : recipients) {
        std::string domain;
        FindDomainNameInMailAddress(recipient, domain);
        const auto node = std::find_if(nodes.begin(), nodes.end(),
                                       [&](const NodeDomainName& n) { return n.domain == domain; });
        if (node != nodes.end())
            node->recipients.push_back(recipient);
        else
            nodes.push_back({domain, {recipient}, {}});
    }
    if (sink != nullptr)
        sink->SetMax(static_cast<LONGLONG>(nodes.size()));
    // A domain whose lookup failed is that domain's failure, not the others'.
    for (NodeDomainName& node : nodes) {
        // Only a stop leaves the loop. The nodes after it then still have lookupFailure 0 and no
        // exchangers, so the list must not be delivered from.
        node.lookupFailure = DNSTolvane::MXResolve(node.domain, node.exchangers, sink);
        if (node.lookupFailure == CodeSmtpStopped)
            return CodeSmtpStopped;
    }
    return 0;
}

// The result is 0 even when domains were refused, which only the failures list shows; anything
// else means the run was stopped.
int CSMTP::DeliverDirect(const std::string& sender, const std::vector<std::string>& recipients,
                         const std::string& text) {
    std::vector<NodeDomainName> nodes;
    const int built = BuildNodeDomainNameListFromDestList(recipients, nodes, progress);
    if (progress != nullptr)
        progress->SetMax(static_cast<LONGLONG>(nodes.size()));
    if (built != 0)
        return built;
    for (const NodeDomainName& node : nodes) {
        if (progress != nullptr) {
            if (progress->IsCancelled())
                return CodeSmtpStopped;
            progress->IncrementBar();
            progress->SetTitle(internet_detail::FromAnsi(node.domain));
        }
        const int result = DeliverToDomain(node, sender, text);
        // Compares the low 17 bits, so flag bits above them do not hide a stop.
        if ((result & 0x1FFFF) == CodeSmtpStopped)
            return result;
        // A refused domain does not hold up the others; the caller reads the list.
        if (result != 0)
            failures.push_back({node.domain, lastAnswer, result | CodeSmtpFailureFlag});
    }
    return 0;
}

int CSMTP::DeliverToDomain(const NodeDomainName& node, const std::string& sender,
                           const std::string& text) {
    // Has to come before the test for an empty list: a failed lookup keeps its own code instead of
    // passing for CodeSmtpNoServer.
    if (node.lookupFailure != 0) {
        TraceWriteA(10, "CSMTP::SendMail [%s] lookup failed %x", node.domain, node.lookupFailure);
        // DeliverDirect copies lastAnswer into the failure, and no server was asked here.
        lastAnswer.clear();
        return node.lookupFailure;
    }
    if (node.exchangers.empty()) {
        TraceWriteA(10, "CSMTP::SendMail [%s] could not be resolved! ", node.domain);
        return CodeSmtpNoServer;
    }
    int result = 0;
    // With "down" before "up", the first result has the connection flag and the loop goes on; the
    // second lacks it and ends the loop. If none can be reached, the last result stands.
    for (const std::string& exchanger : node.exchangers) {
        result = ftSendMail(exchanger, directDeliveryPort, sender, node.recipients, text);
        // An exchanger that answered has decided; only one out of reach
        // hands over to the next. Stop ends the run.
        if ((result & CodeMailConnectionFlag) == 0 || (result & 0x1FFFF) == CodeSmtpStopped)
            break;
    }
    return result;
}

// Gives 2 at the first host that accepts a connection and 1 when none does. The connection is
// closed before its result is looked at, so both outcomes leave it closed.
int CSMTP::ProbeDirectDelivery() {
    for (const std::string& host : probeHosts) {
        SocketTolvane connection;
        const int connected = connection.Connect(host, directDeliveryPort);
        connection.Disconnect();
        if (connected == 0)
            return 2;
    }
    return 1;
}
