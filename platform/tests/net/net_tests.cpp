// Sockets name services and the adapter list, against this machine's own names only: the
// loopback name and address, the host's name and its interfaces. Nothing is sent anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "wce/host.h"
#include "wce/windows.h"

namespace {

// Takes the four address bytes in network order. They are copied because a char pointer promises
// no alignment, and the result becomes a string because inet_ntoa reuses its buffer on later
// calls.
std::string Dotted(const char* address) {
    in_addr value;
    std::memcpy(&value, address, 4);
    return inet_ntoa(value);
}

// Holds one service start around each test. The tests about starting and stopping do without this
// fixture, since they need to control the count themselves.
class Sockets : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

// A version newer than 2.2 is granted as 2.2, and one older than 1.1 is refused. The major number
// is in the low byte, so 3.0 is 0x0003 and 1.1 is 0x0101: comparing the raw words would put them
// in the wrong order.
TEST(SocketsService, StartupVersionsAndCleanup) {
    struct Case {
        WORD requested;
        int result;
        WORD granted;
    } cases[] = {
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 0), WSAVERNOTSUPPORTED, 0},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        WSADATA data{};
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        // A refused start adds nothing to the count, so only a granted one is paired with a
        // cleanup.
        if (c.result == 0) {
            EXPECT_EQ(data.wVersion, c.granted);
            EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // This start fails and must not count either. The cleanup after it therefore finds no start in
    // force and fails.
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(SocketsService, LookupsNeedAStartedServiceAndAResetStopsIt) {
    char name[256];
    in_addr loopback;
    loopback.s_addr = inet_addr("127.0.0.1"); // needs no service
    EXPECT_EQ(std::string(inet_ntoa(loopback)), "127.0.0.1");
    EXPECT_EQ(gethostname(name, 256), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(gethostbyaddr(reinterpret_cast<char*>(&loopback), 4, AF_INET), nullptr);

    WSADATA data;
    // Starts are counted: two starts and one cleanup leave one, and lookups go on working.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(WSACleanup(), 0); // one start is still in force
    EXPECT_NE(gethostbyname("localhost"), nullptr);
    // Drops the start that is still in force without a matching cleanup.
    WceResetDevice();
    EXPECT_EQ(gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// The buffer needs the name's length plus one for the terminator. One byte less must fail rather
// than return a cut name.
TEST_F(Sockets, HostNameFitsOrFails) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, 256), 0);
    size_t length = std::strlen(name);
    ASSERT_GT(length, 0u);
    char exact[256];
    EXPECT_EQ(gethostname(exact, static_cast<int>(length) + 1), 0);
    EXPECT_STREQ(exact, name);
    EXPECT_EQ(gethostname(exact, static_cast<int>(length)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(gethostname(nullptr, 256), SOCKET_ERROR);
}

// Names match in any letter case and come back in the canonical one. Dotted text is its own name
// and gives just that address.
TEST_F(Sockets, NamesToAddresses) {
    struct Case {
        const char* name;
        const char* canonical;
        const char* first;
    } cases[] = {
        {"localhost", "localhost", "127.0.0.1"},
        {"LocalHost", "localhost", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.1.2.3", "127.1.2.3", "127.1.2.3"},
    };
    for (const Case& c : cases) {
        hostent* host = gethostbyname(c.name);
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_STREQ(host->h_name, c.canonical);
        EXPECT_EQ(host->h_addrtype, AF_INET);
        EXPECT_EQ(host->h_length, 4);
        // The alias list is empty but present, so callers can walk it without a null check.
        EXPECT_EQ(host->h_aliases[0], nullptr);
        ASSERT_NE(host->h_addr, nullptr);
        EXPECT_EQ(Dotted(host->h_addr), c.first);
        EXPECT_EQ(host->h_addr_list[1], nullptr);
    }
}

// Looks the device up under its own name and checks the answer against the adapter list, so it
// holds on any machine without fixed addresses.
TEST_F(Sockets, OwnNameResolvesToTheInterfaceAddresses) {
    char name[256];
    ASSERT_EQ(gethostname(name, 256), 0);
    // The first call has no buffer: it fails on purpose and stores the needed size, which the
    // second call then uses.
    ULONG size = 0;
    ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    ASSERT_EQ(GetAdaptersInfo(adapters, &size), static_cast<DWORD>(NO_ERROR));
    std::set<std::string> interfaceAddresses;
    for (IP_ADAPTER_INFO* a = adapters; a; a = a->Next)
        for (IP_ADDR_STRING* entry = &a->IpAddressList; entry; entry = entry->Next)
            interfaceAddresses.insert(entry->IpAddress.String);

    // A null name stands for the device itself and must give the same host name as asking for it
    // directly.
    for (const char* own :
         {static_cast<const char*>(name), "", static_cast<const char*>(nullptr)}) {
        hostent* host = gethostbyname(own);
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host->h_name, name);
        ASSERT_NE(host->h_addr_list[0], nullptr);
        // Copied out now, because the returned hostent belongs to the library and the reverse
        // lookup below may overwrite it.
        std::vector<std::string> addresses;
        for (char** a = host->h_addr_list; *a; ++a)
            addresses.push_back(Dotted(*a));
        // One direction only: an interface may have an address that the name does not resolve to.
        for (const std::string& address : addresses)
            EXPECT_TRUE(interfaceAddresses.count(address)) << address;
        // Loopback stands for the device only when it has no other address.
        if (addresses.size() > 1 || addresses[0] != "127.0.0.1") {
            // rfind from position 0 returns 0 exactly when the text starts with "127.", so this
            // refuses loopback addresses.
            for (const std::string& address : addresses)
                EXPECT_NE(address.rfind("127.", 0), 0u) << address;
        }

        // Each own address resolves back to the own name.
        in_addr value;
        value.s_addr = inet_addr(addresses[0].c_str());
        hostent* back = gethostbyaddr(reinterpret_cast<char*>(&value), 4, AF_INET);
        ASSERT_NE(back, nullptr);
        // Loopback belongs to "localhost" in reverse lookups, even when the device's own name
        // resolved to it.
        EXPECT_STREQ(back->h_name, addresses[0] == "127.0.0.1" ? "localhost" : name);
    }
}

TEST_F(Sockets, AddressesToNames) {
    in_addr loopback;
    loopback.s_addr = inet_addr("127.0.0.1");
    hostent* host = gethostbyaddr(reinterpret_cast<char*>(&loopback), 4, AF_INET);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "localhost");
    EXPECT_EQ(Dotted(host->h_addr), "127.0.0.1");

    EXPECT_EQ(gethostbyaddr(nullptr, 4, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // The length must be exactly the four bytes of an IPv4 address.
    EXPECT_EQ(gethostbyaddr(reinterpret_cast<char*>(&loopback), 3, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Pointer and length are valid here, so the unsupported address family alone causes the
    // failure.
    EXPECT_EQ(gethostbyaddr(reinterpret_cast<char*>(&loopback), 4, 23), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// With fewer than four parts, the last one fills the remaining bytes: in "10.1.258" it covers two,
// and 258 is 1 * 256 + 2, hence 10.1.1.2. A leading 0x means hexadecimal and a leading 0 octal, so
// "010" is 8. A part over 255 in a four-part address, an empty part or a fifth part makes the
// whole text invalid.
TEST(DottedAddresses, ParseAndFormat) {
    struct Case {
        const char* text;
        const char* dotted; // null: INADDR_NONE
    } cases[] = {
        {"192.168.0.1", "192.168.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"10.1.258", "10.1.1.2"},
        {"127.1", "127.0.0.1"},
        {"0x7f.0.0.1", "127.0.0.1"},
        {"010.0.0.1", "8.0.0.1"},
        {"1.2.3.256", nullptr},
        {"1..2.3", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
        {"1.2.3.4.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ULONG value = inet_addr(c.text);
        if (!c.dotted) {
            EXPECT_EQ(value, INADDR_NONE);
            continue;
        }
        in_addr address;
        address.s_addr = value;
        EXPECT_STREQ(inet_ntoa(address), c.dotted);
    }
    in_addr bytes;
    // Set byte by byte: the first byte in memory is the first number in the text, whatever the
    // byte order of the machine.
    bytes.S_un.S_un_b = {192, 0, 2, 255};
    EXPECT_STREQ(inet_ntoa(bytes), "192.0.2.255");
}

TEST(Adapters, ChainOfTheHostInterfaces) {
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    ASSERT_GE(size, sizeof(IP_ADAPTER_INFO));
    // One byte short of the size just reported, to test the exact limit.
    ULONG tooSmall = size - 1;
    // The 64 extra bytes hold a known pattern, so a write past the stated size shows up below.
    std::vector<unsigned char> buffer(size + 64, 0xEE);
    auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
    EXPECT_EQ(GetAdaptersInfo(adapters, &tooSmall), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    // The failed call also corrects the size, so a caller can retry with it.
    EXPECT_EQ(tooSmall, size);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing written into a buffer that is too small";

    ASSERT_EQ(GetAdaptersInfo(adapters, &size), static_cast<DWORD>(NO_ERROR));
    for (size_t i = size; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "written past the given size";

    // Linux has one entry per network interface in this folder, which gives a list independent of
    // the function under test.
    std::set<std::string> hostNames;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net"))
        hostNames.insert(entry.path().filename().string());
    std::set<std::string> names;
    bool sawLoopback = false;
    for (IP_ADAPTER_INFO* a = adapters; a; a = a->Next) {
        names.insert(a->AdapterName);
        EXPECT_GT(a->Index, 0u);
        // Every adapter has a first address, "0.0.0.0" when it has none.
        EXPECT_NE(inet_addr(a->IpAddressList.IpAddress.String), INADDR_NONE)
            << a->AdapterName << " " << a->IpAddressList.IpAddress.String;
        // Once a loopback adapter was seen, any adapter after it must be loopback too.
        EXPECT_TRUE(!sawLoopback || a->Type == MIB_IF_TYPE_LOOPBACK) << "loopback comes last";
        if (a->Type == MIB_IF_TYPE_LOOPBACK) {
            sawLoopback = true;
            EXPECT_STREQ(a->IpAddressList.IpAddress.String, "127.0.0.1");
            EXPECT_STREQ(a->IpAddressList.IpMask.String, "255.0.0.0");
        }
        EXPECT_STREQ(a->DhcpServer.IpAddress.String, "0.0.0.0");
    }
    EXPECT_TRUE(sawLoopback);
    // Compared as sets, so the order of the chain does not matter, but a missing or an extra
    // adapter fails.
    EXPECT_EQ(names, hostNames);
}

} // namespace
