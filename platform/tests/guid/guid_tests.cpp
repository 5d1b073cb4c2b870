// GUID text: the exact registry form both ways, and every malformed text rejected.
#include <gtest/gtest.h>

#include <string>

#include "wce/guid.h"

namespace {

// {5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}
constexpr GUID kSample = {
    0x5D3A71E0, 0x4C2B, 0x4F86, {0x9A, 0x1D, 0x7E, 0x6B, 0x20, 0xC4, 0xF8, 0x35}};

TEST(GuidText, ReadsTheRegistryFormInEitherCase) {
    GUID guid{};
    EXPECT_EQ(CLSIDFromString(u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}", &guid), S_OK);
    EXPECT_EQ(guid, kSample);
    guid = GUID{};
    EXPECT_EQ(CLSIDFromString(u"{5d3a71e0-4c2b-4f86-9a1d-7e6b20c4f835}", &guid), S_OK);
    EXPECT_EQ(guid, kSample);
    EXPECT_EQ(CLSIDFromString(u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", &guid), S_OK);
    EXPECT_EQ(guid.Data1, 0xFFFFFFFFu);
    EXPECT_EQ(guid.Data4[7], 0xFF);
}

TEST(GuidText, WritesUpperCaseAndRoundTrips) {
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(kSample, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}");
    GUID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSample);

    WCHAR small[38] = {u'x'};
    EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0);
    EXPECT_EQ(small[0], u'x');
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, RejectsEverythingElseAndClearsTheResult) {
    const char16_t* bad[] = {
        u"",
        u"5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835",    // no braces
        u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835",   // no closing brace
        u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}x", // text after it
        u" {5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}", // text before it
        u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F83}",   // a digit short
        u"{5D3A71E04C2B-4F86-9A1D-7E6B20C4F8355}",  // hyphen moved
        u"{5D3A71E0-4C2B-4F86-9A1D7-E6B20C4F835}",  // hyphen moved in the last groups
        u"{5D3A71G0-4C2B-4F86-9A1D-7E6B20C4F835}",  // not a hex digit
        u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F8 5}",  // blank in Data4
        u"{+D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}",  // sign
        u"(5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835)",  // other brackets
    };
    for (const char16_t* text : bad) {
        GUID guid = kSample;
        EXPECT_EQ(CLSIDFromString(text, &guid), CO_E_CLASSSTRING) << std::u16string(text).size();
        EXPECT_EQ(guid, GUID{});
    }
    GUID guid = kSample;
    EXPECT_EQ(CLSIDFromString(nullptr, &guid), CO_E_CLASSSTRING);
    EXPECT_EQ(guid, GUID{});
    EXPECT_EQ(CLSIDFromString(u"{5D3A71E0-4C2B-4F86-9A1D-7E6B20C4F835}", nullptr), E_INVALIDARG);
}

} // namespace
