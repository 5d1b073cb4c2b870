// The host's side of the sockets family: its name, its interfaces and its resolver. Kept
// apart from the device's records, whose names clash with the host's socket headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wce::net {

// An IPv4 address as it lies in memory (network byte order).
using Address = uint32_t;

struct HostInterface {
    std::string name;
    unsigned index = 0;
    bool loopback = false;
    std::vector<uint8_t> hardwareAddress;
    std::vector<Address> addresses; // with masks[i] the mask of addresses[i]
    std::vector<Address> masks;
    Address gateway = 0; // the default route through the interface, 0 for none
};

// The host's interfaces in index order, with their IPv4 addresses.
std::vector<HostInterface> HostInterfaces();
std::string HostName();

// Outcomes of a lookup, mapped to the sockets error codes by the caller.
enum class Lookup { Found, NotFound, TryAgain, NoData, Failed };

// A name to its canonical name and addresses.
Lookup ResolveName(const std::string& name, std::string* canonical, std::vector<Address>* found);
// An address to a host name.
Lookup ResolveAddress(Address address, std::string* name);
// Dotted text in the classic forms; false when malformed.
bool ParseDotted(const char* text, Address* address);

} // namespace wce::net
