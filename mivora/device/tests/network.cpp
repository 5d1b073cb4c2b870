// Network helpers: dotted address and number checks, adapter addresses, the own address list,
// and lookups of this machine's own names only (localhost, 127.0.0.1, the host's name).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mivora/mivora.h"

namespace {

// Helpers that come in a narrow and a wide form are checked in both, either against answers worked
// out here by direct adapter and sockets calls or against fixed loopback text. The fixture starts
// Winsock before a test and releases it afterwards, so the tests built on it can resolve names,
// while the plain tests run with no start of their own. The last test relies on that balance: a
// start left open by another test would let its lookups succeed. The text converters map one code
// unit to one character, which suits the ASCII text used here.
std::u16string Wide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

class Network : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        // Winsock counts its starts, so this one has to be paired with the WSACleanup in TearDown.
        // If the assertion fails, gtest skips the test body.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }

    // The first usable adapter address, walked by hand.
    static std::string FirstUsableAdapterAddress() {
        ULONG size = 0;
        // The call with no buffer just reports the size needed; the second call fills a buffer of
        // that size.
        GetAdaptersInfo(nullptr, &size);
        std::vector<unsigned char> buffer(size);
        auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
        if (GetAdaptersInfo(adapters, &size) != NO_ERROR) return "";
        for (IP_ADAPTER_INFO* a = adapters; a; a = a->Next)
            if (std::string(a->IpAddressList.IpAddress.String) != "0.0.0.0")
                return a->IpAddressList.IpAddress.String;
        return "";
    }
    static std::vector<std::string> OwnAddresses() {
        char name[256];
        std::vector<std::string> out;
        if (gethostname(name, 256) != 0) return out;
        hostent* host = gethostbyname(name);
        // A failed lookup leaves a null list pointer, so the loop does not run and the result is
        // empty. Otherwise the list ends at its null entry.
        for (char** a = host ? host->h_addr_list : nullptr; a && *a; ++a) {
            in_addr address;
            std::memcpy(&address, *a, 4);
            // inet_ntoa reuses its own buffer, so the text is copied into a string before the next
            // call overwrites it.
            out.push_back(inet_ntoa(address));
        }
        return out;
    }
};

TEST(TextChecks, DottedAddressesAndNumbers) {
    struct Case {
        const char* text;
        BOOL address;
        BOOL number;
    } cases[] = {
        {"192.168.0.1", TRUE, FALSE}, {"192.168.0", FALSE, FALSE},      {"1.2.3.256", FALSE, FALSE},
        {"1.2.3.4.5", TRUE, FALSE},   {"1.2.3.04", TRUE, FALSE},        {"1..2.3", FALSE, FALSE},
        {"1.2.3.4.x", TRUE, FALSE},   {"1.2.3.4x", FALSE, FALSE},       {"1.2.3.", FALSE, FALSE},
        {"1.2.3.1234", FALSE, FALSE}, {"001.002.003.255", TRUE, FALSE}, {".1.2.3", FALSE, FALSE},
        {"a.b.c.d", FALSE, FALSE},    {"0.0.0.0", TRUE, FALSE},         {"", FALSE, TRUE},
        {"12a", FALSE, FALSE},        {"0123456789", FALSE, TRUE},      {"-1", FALSE, FALSE},
        {"1 2", FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::u16string wide = Wide(c.text);
        EXPECT_EQ(IsValidDotAddressA(c.text), c.address);
        EXPECT_EQ(IsValidDotAddressW(wide.c_str()), c.address);
        EXPECT_EQ(IsStringNumberA(c.text), c.number);
        EXPECT_EQ(IsStringNumberW(wide.c_str()), c.number);
    }
    EXPECT_FALSE(IsValidDotAddressA(nullptr));
    EXPECT_FALSE(IsValidDotAddressW(nullptr));
    EXPECT_FALSE(IsStringNumberA(nullptr));
    EXPECT_FALSE(IsStringNumberW(nullptr));
    EXPECT_FALSE(IsStringNumberW(u"１２")); // full-width digits are not decimal digits here
}

TEST_F(Network, AddressOfAnAdapter) {
    char buffer[32];
    EXPECT_TRUE(GetIpByAdapterA(buffer, sizeof buffer, "lo"));
    EXPECT_STREQ(buffer, "127.0.0.1");
    // Adapter names match in any letter case.
    EXPECT_TRUE(GetIpByAdapterA(buffer, sizeof buffer, "LO"));
    EXPECT_STREQ(buffer, "127.0.0.1");
    EXPECT_FALSE(GetIpByAdapterA(buffer, sizeof buffer, "no-such-adapter"));
    // A miss still writes to the buffer, so the loopback text from the call before does not
    // survive as a stale answer.
    EXPECT_STREQ(buffer, "0.0.0.0");
    EXPECT_FALSE(GetIpByAdapterA(nullptr, 32, "lo"));

    // Without a name: the first adapter with an address, real adapters before loopback.
    std::string expected = FirstUsableAdapterAddress();
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(GetIpByAdapterA(buffer, sizeof buffer, nullptr));
    EXPECT_EQ(std::string(buffer), expected);

    char16_t wide[32];
    EXPECT_TRUE(GetIpByAdapterW(wide, 32, u"Lo"));
    EXPECT_EQ(Narrow(wide), "127.0.0.1");
    EXPECT_FALSE(GetIpByAdapterW(wide, 32, u"no-such-adapter"));
    EXPECT_EQ(Narrow(wide), "0.0.0.0");
    EXPECT_TRUE(GetIpByAdapterW(wide, 32, nullptr));
    EXPECT_EQ(Narrow(wide), expected);
    std::u16string longName(300, u'a');
    EXPECT_FALSE(GetIpByAdapterW(wide, 32, longName.c_str()));
    EXPECT_EQ(Narrow(wide), "0.0.0.0");
}

TEST_F(Network, BoundedCopiesStayWithinTheLimit) {
    // A text that fills the limit is not terminated; nothing is written past the limit.
    struct Case {
        int size;
        const char* expected; // the first size characters
    } cases[] = {{9, "127.0.0.1"}, {4, "127."}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        // The fill marks untouched characters. With a limit of 4, "127." lands in places 0 to 3
        // and places 4 to 15 must still hold X.
        std::memset(buffer, 'X', sizeof buffer);
        // The call succeeds even when the text is cut short or the limit is 0, so the return value
        // does not tell a caller that the address is complete.
        EXPECT_TRUE(GetIpByAdapterA(buffer, c.size, "lo"));
        EXPECT_EQ(std::string(buffer, c.size), c.expected);
        for (size_t i = c.size; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'X') << i;

        char16_t wide[16];
        std::fill(std::begin(wide), std::end(wide), u'X');
        EXPECT_TRUE(GetIpByAdapterW(wide, c.size, u"lo"));
        EXPECT_EQ(std::u16string(wide, c.size), Wide(c.expected));
        for (size_t i = c.size; i < std::size(wide); ++i)
            EXPECT_EQ(wide[i], u'X') << i;

        // The fill is renewed so that the host name lookup is judged on its own writes, not on
        // those of the adapter call.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_TRUE(GetIPByHostNameA(buffer, c.size, "localhost"));
        EXPECT_EQ(std::string(buffer, c.size), c.expected);
        EXPECT_EQ(buffer[c.size], 'X');
    }
}

TEST_F(Network, OwnAddressList) {
    std::vector<std::string> expected = OwnAddresses();
    ASSERT_FALSE(expected.empty());
    CPtrListCtrl list;
    // This text is not on the heap, so GetIPList must drop the old entry without freeing it.
    static char stale[] = "stale";
    list.Add(stale, -1); // emptied, not freed
    GetIPList(&list);
    ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < list.GetCount(); ++i) {
        const char* address = static_cast<const char*>(list.GetAt(i));
        EXPECT_EQ(std::string(address), expected[i]);
        EXPECT_TRUE(IsValidDotAddressA(address));
    }
    DeleteIPList(&list); // the sanitizer build reports any string left unfreed
    EXPECT_EQ(list.GetCount(), 0);
    // Both calls must accept a null list and simply return.
    GetIPList(nullptr);
    DeleteIPList(nullptr);
}

TEST_F(Network, NamesAndAddresses) {
    char buffer[64];
    char16_t wide[64];
    EXPECT_TRUE(GetHostNameByIPA(buffer, sizeof buffer, "127.0.0.1"));
    EXPECT_STREQ(buffer, "localhost");
    EXPECT_TRUE(GetHostNameByIPW(wide, 64, u"127.0.0.1"));
    EXPECT_EQ(Narrow(wide), "localhost");
    EXPECT_TRUE(GetIPByHostNameA(buffer, sizeof buffer, "localhost"));
    EXPECT_STREQ(buffer, "127.0.0.1");
    EXPECT_TRUE(GetIPByHostNameW(wide, 64, u"localhost"));
    EXPECT_EQ(Narrow(wide), "127.0.0.1");

    // Malformed addresses are not looked up, and null arguments fail.
    for (const char* bad : {"1..2.3", "300.1.1.1", "", "host"}) {
        EXPECT_FALSE(GetHostNameByIPA(buffer, sizeof buffer, bad)) << bad;
        EXPECT_FALSE(GetHostNameByIPW(wide, 64, Wide(bad).c_str())) << bad;
    }
    EXPECT_FALSE(GetHostNameByIPA(nullptr, 64, "127.0.0.1"));
    EXPECT_FALSE(GetHostNameByIPA(buffer, 64, nullptr));
    EXPECT_FALSE(GetHostNameByIPW(wide, 64, nullptr));
    EXPECT_FALSE(GetIPByHostNameA(buffer, 64, nullptr));
    EXPECT_FALSE(GetIPByHostNameW(nullptr, 64, u"localhost"));
    EXPECT_FALSE(GetIPByHostNameW(wide, 64, std::u16string(300, u'h').c_str()));
}

TEST_F(Network, MyAddress) {
    std::vector<std::string> expected = OwnAddresses();
    ASSERT_FALSE(expected.empty());
    char buffer[16];
    EXPECT_TRUE(GetMyIpA(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), expected[0]);
    char16_t wide[16];
    EXPECT_TRUE(GetMyIpW(wide));
    EXPECT_EQ(Narrow(wide), expected[0]);
    EXPECT_FALSE(GetMyIpA(nullptr, 16));
    EXPECT_FALSE(GetMyIpW(nullptr));
}

// This is a plain TEST, so no WSAStartup has run. The lookup of "localhost" succeeds under the
// fixture; its failure here shows that the helper does not start Winsock itself.
TEST(NetworkWithoutService, HelpersNeverStartIt) {
    char buffer[16] = "unchanged";
    EXPECT_FALSE(GetMyIpA(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(GetIPByHostNameA(buffer, sizeof buffer, "localhost"));
    CPtrListCtrl list;
    GetIPList(&list);
    EXPECT_EQ(list.GetCount(), 0);
    // The adapter list is not a sockets call.
    EXPECT_TRUE(GetIpByAdapterA(buffer, sizeof buffer, "lo"));
}

} // namespace
