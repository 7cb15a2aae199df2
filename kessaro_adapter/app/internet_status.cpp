/*
 * Decides whether the machine is connected by looking for an interface name that is in two sets:
 * the usable interfaces from getifaddrs and those with a default route in the tables under
 * /proc/net. Nothing is sent over the network. The action runs its probe once and pushes one event
 * with the answer.
 */
#include "kessaro_adapter/app/internet_status.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <ifaddrs.h>
#include <net/if.h>
#include <tinyxml.h>

namespace tvn::app {

namespace {

// Interfaces that are up, not the loopback and carry an address.
std::set<std::string> usableInterfaces() {
    std::set<std::string> names;
    ifaddrs* list = nullptr;
    // A failed call counts as no usable interface, so the final answer is false.
    if (::getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        // An interface has one entry for each of its addresses; the set folds them into one name.
        names.insert(entry->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

// The interfaces of the default routes: IPv4 destination 00000000, IPv6 ::/0.
std::set<std::string> defaultRouteInterfaces() {
    std::set<std::string> names;
    std::ifstream ipv4("/proc/net/route");
    std::string line;
    // The IPv4 table starts with a line of column titles; the IPv6 table has none, so its loop
    // starts at once.
    std::getline(ipv4, line);
    while (std::getline(ipv4, line)) {
        std::istringstream fields(line);
        std::string name, destination;
        if (fields >> name >> destination && destination == "00000000")
            names.insert(name);
    }
    std::ifstream ipv6("/proc/net/ipv6_route");
    while (std::getline(ipv6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, references, use,
            flags, name;
        // The interface name is the tenth column, so the nine before it are read too; a shorter
        // line is skipped.
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              references >> use >> flags >> name))
            continue;
        if (destination == std::string(32, '0') && prefix == "00" && name != "lo")
            names.insert(name);
    }
    return names;
}

} // namespace

bool isConnectedToInternet() {
    const std::set<std::string> usable = usableInterfaces();
    for (const std::string& name : defaultRouteInterfaces()) {
        // Both conditions must hold for the same interface: a default route on eth0 does not count
        // when only eth1 is usable.
        if (usable.count(name) != 0)
            return true;
    }
    return false;
}

void InternetConnectionStatusEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    TiXmlElement internet("internet");
    internet.SetAttribute("status", active ? "active" : "inactive");
    element.InsertEndChild(internet);
}

void InternetConnectionStatusAction::execute() {
    // An empty probe gives false instead of being called, which would throw, and the event then
    // says inactive.
    eventQueue->push(std::make_shared<InternetConnectionStatusEvent>(probe && probe()), false);
}

} // namespace tvn::app
