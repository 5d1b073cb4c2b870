// The sockets service's start and stop, the host name, host lookups and dotted addresses.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/device.h"
#include "net/host_net.h"
#include "wce/kernel.h"
#include "wce/net.h"

namespace {

using wce::net::Lookup;

// Counts WSAStartup calls not yet paired with WSACleanup. It is atomic because threads start and
// stop the service without a lock.
std::atomic<int> startups{0};

// A test's device reset leaves the service stopped, as on a fresh device.
[[maybe_unused]] const bool kRegistered = (wce::AddResetHook([] { startups = 0; }), true);

// Sets the thread's error itself, so a caller only has to return its own failure value.
bool Started() {
    if (startups.load() > 0) return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

// Callers rule out Found first, so the default case stands for Failed.
int LookupError(Lookup lookup) {
    switch (lookup) {
    case Lookup::NotFound:
        return WSAHOST_NOT_FOUND;
    case Lookup::TryAgain:
        return WSATRY_AGAIN;
    case Lookup::NoData:
        return WSANO_DATA;
    default:
        return WSANO_RECOVERY;
    }
}

// The calling thread's hostent and the storage it points into.
struct HostEntry {
    hostent entry{};
    std::string name;
    std::vector<wce::net::Address> addresses;
    std::vector<char*> addressPointers;
    char* noAliases[1] = {nullptr};

    // Copies the data before taking pointers into it. The address vector must have its final size
    // by then, and the pointer list is read last because push_back can move it.
    hostent* Fill(const std::string& hostName, const std::vector<wce::net::Address>& found) {
        name = hostName;
        addresses = found;
        addressPointers.clear();
        for (wce::net::Address& address : addresses)
            addressPointers.push_back(reinterpret_cast<char*>(&address));
        addressPointers.push_back(nullptr);
        entry.h_name = name.data();
        entry.h_aliases = noAliases;
        entry.h_addrtype = AF_INET;
        entry.h_length = 4;
        entry.h_addr_list = addressPointers.data();
        return &entry;
    }
};
// The next successful lookup on the same thread overwrites this entry, so callers must copy what
// they want to keep and free nothing.
thread_local HostEntry hostEntry;

} // namespace

extern "C" {

int WSAStartup(WORD versionRequested, LPWSADATA data) {
    BYTE major = LOBYTE(versionRequested);
    BYTE minor = HIBYTE(versionRequested);
    if (!data) return WSAEFAULT;
    // The major version is in the low byte; anything below 1.1 is refused.
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    *data = {};
    data->wHighVersion = MAKEWORD(2, 2);
    // A request up to 2.2 is granted as asked, a higher one is lowered: 1.1 stays 1.1, 3.0 becomes
    // 2.2.
    data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : versionRequested;
    std::snprintf(data->szDescription, sizeof data->szDescription, "Device sockets 2.2");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    // Counted last, so a refused call needs no WSACleanup.
    ++startups;
    return 0;
}

int WSACleanup(void) {
    int count = startups.load();
    // A failed exchange reloads count, so two threads racing for the last startup cannot take the
    // counter below zero. After a successful exchange count still holds the old, positive value.
    while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0) return 0;
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
}

int WSAGetLastError(void) {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(static_cast<DWORD>(error));
}

} // extern "C"

int gethostname(char* name, int nameLength) {
    if (!Started()) return SOCKET_ERROR;
    std::string host = wce::net::HostName();
    // The terminator needs room too: a name of 3 characters takes a nameLength of 4. The sign is
    // tested before the cast, which would turn a negative length into a huge one.
    if (!name || nameLength < 0 || host.size() + 1 > static_cast<size_t>(nameLength)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    host.copy(name, host.size());
    name[host.size()] = '\0';
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!Started()) return nullptr;
    std::string canonical;
    std::vector<wce::net::Address> found;
    Lookup lookup = wce::net::ResolveName(name ? name : "", &canonical, &found);
    if (lookup != Lookup::Found) {
        WSASetLastError(LookupError(lookup));
        return nullptr;
    }
    return hostEntry.Fill(canonical, found);
}

hostent* gethostbyaddr(const char* address, int length, int type) {
    if (!Started()) return nullptr;
    if (!address || length < 4) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    wce::net::Address value;
    // Copied bytewise because the caller's char pointer need not be aligned for an Address.
    std::memcpy(&value, address, sizeof value);
    std::string name;
    Lookup lookup = wce::net::ResolveAddress(value, &name);
    if (lookup != Lookup::Found) {
        WSASetLastError(LookupError(lookup));
        return nullptr;
    }
    return hostEntry.Fill(name, {value});
}

ULONG inet_addr(const char* text) {
    wce::net::Address address;
    // Address is already in network byte order, so no bytes are swapped.
    return wce::net::ParseDotted(text, &address) ? address : INADDR_NONE;
}

char* inet_ntoa(in_addr address) {
    // Holds the longest result, 15 characters and the terminator; the thread's next call
    // overwrites it.
    thread_local char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address.S_un.S_un_b.s_b1,
                  address.S_un.S_un_b.s_b2, address.S_un.S_un_b.s_b3, address.S_un.S_un_b.s_b4);
    return text;
}
