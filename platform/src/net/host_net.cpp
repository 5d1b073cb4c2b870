// The host's name, interfaces and resolver, with the device's own names answered locally.
#include "net/host_net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace wce::net {

namespace {

// Reads the host's network state and answers look-ups of names and addresses. HostInterfaces joins
// three sources by interface name: the index list, the address list and the default routes.
// ResolveName and ResolveAddress first try what can be answered without the resolver, then ask it
// and map its errors through FromResolverError. Addresses stay in network byte order throughout,
// and nothing is cached, so each call reads the host's present state.
const Address kLoopback = htonl(INADDR_LOOPBACK);

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool IsLoopback(Address address) {
    return (ntohl(address) >> 24) == 127;
}

// Default routes by interface name, from the kernel's routing table.
std::map<std::string, Address> DefaultGateways() {
    std::map<std::string, Address> gateways;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name;
        unsigned long destination = 0, gateway = 0, flags = 0;
        // Everything after the name is read as hexadecimal. A line that does not parse is skipped,
        // and of several default routes for one interface the first is kept.
        if (!(fields >> name >> std::hex >> destination >> gateway >> flags)) continue;
        // The table prints each address as the host-order value of its memory bytes.
        if (destination == 0 && (flags & 0x2) && !gateways.count(name))
            gateways[name] = static_cast<Address>(gateway);
    }
    return gateways;
}

// The addresses the device's own name stands for: those of its interfaces that are up,
// leaving out loopback unless nothing else is there.
std::vector<Address> OwnAddresses() {
    std::vector<Address> own;
    for (const HostInterface& interface : HostInterfaces()) {
        if (interface.loopback) continue;
        own.insert(own.end(), interface.addresses.begin(), interface.addresses.end());
    }
    if (own.empty()) own.push_back(kLoopback);
    return own;
}

Lookup FromResolverError(int error) {
    // Codes without a case of their own end as Lookup::Failed. EAI_NODATA is tested for because
    // not every C library defines it.
    switch (error) {
    case EAI_NONAME:
        return Lookup::NotFound;
    case EAI_AGAIN:
        return Lookup::TryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return Lookup::NoData;
#endif
    case EAI_ADDRFAMILY:
        return Lookup::NoData;
    default:
        return Lookup::Failed;
    }
}

} // namespace

std::vector<HostInterface> HostInterfaces() {
    std::vector<HostInterface> interfaces;
    if (struct if_nameindex* names = if_nameindex()) {
        // The array ends with an entry whose index is 0. Starting from this list keeps interfaces
        // that have no address.
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
            HostInterface interface;
            interface.name = n->if_name;
            interface.index = n->if_index;
            interfaces.push_back(std::move(interface));
        }
        if_freenameindex(names);
    }
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            auto interface =
                std::find_if(interfaces.begin(), interfaces.end(),
                             [&](const HostInterface& i) { return i.name == entry->ifa_name; });
            // getifaddrs may give an entry without an address, so the pointer is tested before its
            // family is read.
            if (interface == interfaces.end() || !entry->ifa_addr) continue;
            interface->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            if (entry->ifa_addr->sa_family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                // sll_halen gives the number of bytes in use, so the hardware address has the
                // length the link reports.
                interface->hardwareAddress.assign(link->sll_addr, link->sll_addr + link->sll_halen);
            } else if (entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP)) {
                // Address and mask are added together, so that their indexes stay equal; a missing
                // mask is stored as 0. An interface that is down keeps its record but gets no
                // addresses.
                interface->addresses.push_back(
                    reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
                interface->masks.push_back(
                    entry->ifa_netmask
                        ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
                        : 0);
            }
        }
        freeifaddrs(list);
    }
    std::map<std::string, Address> gateways = DefaultGateways();
    for (HostInterface& interface : interfaces) {
        auto gateway = gateways.find(interface.name);
        if (gateway != gateways.end()) interface.gateway = gateway->second;
    }
    return interfaces;
}

std::string HostName() {
    // The array starts as zeros and its last byte is held back, so the name is terminated even if
    // gethostname cuts it short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

Lookup ResolveName(const std::string& name, std::string* canonical, std::vector<Address>* found) {
    // Cleared first, so a failed look-up leaves no addresses from an earlier call.
    found->clear();
    Address numeric;
    // inet_pton takes just the full four-part form, so "127.1" is not settled here and goes on as
    // a name.
    if (inet_pton(AF_INET, name.c_str(), &numeric) == 1) {
        *canonical = name;
        found->push_back(numeric);
        return Lookup::Found;
    }
    if (SameName(name, "localhost")) {
        *canonical = "localhost";
        found->push_back(kLoopback);
        return Lookup::Found;
    }
    std::string own = HostName();
    // An empty name stands for the device itself, as its own host name does.
    if (name.empty() || SameName(name, own)) {
        *canonical = own;
        *found = OwnAddresses();
        return Lookup::Found;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    // On failure there is no result list to free, so returning here leaks nothing.
    if (int error = getaddrinfo(name.c_str(), nullptr, &hints, &result))
        return FromResolverError(error);
    *canonical = result->ai_canonname ? result->ai_canonname : name;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        Address address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        // Drops repeated addresses while keeping the resolver's order.
        if (std::find(found->begin(), found->end(), address) == found->end())
            found->push_back(address);
    }
    freeaddrinfo(result);
    return found->empty() ? Lookup::NoData : Lookup::Found;
}

Lookup ResolveAddress(Address address, std::string* name) {
    if (IsLoopback(address)) {
        *name = "localhost";
        return Lookup::Found;
    }
    // Loopback was answered above, so this compares with the addresses of the real interfaces.
    std::vector<Address> own = OwnAddresses();
    if (std::find(own.begin(), own.end(), address) != own.end()) {
        *name = HostName();
        return Lookup::Found;
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were a name.
    int error = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress,
                            host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (error) return FromResolverError(error);
    *name = host;
    return Lookup::Found;
}

bool ParseDotted(const char* text, Address* address) {
    in_addr parsed{};
    // inet_aton also takes short forms: "127.1" gives 127.0.0.1. The output is left untouched when
    // the text is null, empty or not an address.
    if (!text || !*text || inet_aton(text, &parsed) == 0) return false;
    *address = parsed.s_addr;
    return true;
}

} // namespace wce::net
