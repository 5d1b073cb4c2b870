// The settings readers over stored values of any type and size: the first byte picks the
// setting, the second the value's type, the rest are its bytes. Each reader must come back
// with a terminated text inside its buffer, and a second read must give what the first gave
// (a value the reader could not take has been replaced by the default it returned).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_device.h"
#include "quillora/lyrics/settings.h"

namespace {

template <class T> std::u16string Bytes(const T& value) {
    static_assert(sizeof value % sizeof(char16_t) == 0);
    std::u16string out(sizeof value / sizeof(char16_t), 0);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

std::u16string LyricsPath(HKEY key) {
    const std::unique_ptr<WCHAR[]> folder(new WCHAR[MAX_PATH]);
    ReadLyricsPath(key, folder.get());
    const size_t length = wcsnlen(folder.get(), MAX_PATH);
    if (length == MAX_PATH) std::abort();
    return std::u16string(folder.get(), length);
}

std::u16string FileTypes(HKEY key) {
    WCHAR* types = nullptr;
    ReadFileTypes(key, &types);
    if (!types) return u"(no memory)";
    std::u16string text(types); // the address sanitizer sees a text that does not end
    std::free(types);
    return text;
}

std::u16string Color(COLORREF color) {
    if (color != CLR_INVALID && color > 0xFFFFFF) std::abort();
    return Bytes(color);
}

struct Setting {
    const WCHAR* name;
    std::u16string (*read)(HKEY key);
};

const Setting kSettings[] = {
    {SETTING_LYRICS_PATH, LyricsPath},
    {SETTING_FILE_TYPE, FileTypes},
    {SETTING_USE_OVERLAY, [](HKEY key) { return Bytes(ReadUseOverlay(key)); }},
    {SETTING_MATCH_EXACT, [](HKEY key) { return Bytes(ReadMatchExact(key)); }},
    {SETTING_MATCH_TITLE, [](HKEY key) { return Bytes(ReadMatchTitleContext(key)); }},
    {SETTING_EMBEDDED_FIRST, [](HKEY key) { return Bytes(ReadEmbeddedFirst(key)); }},
    {SETTING_PLAY_COLOR, [](HKEY key) { return Color(ReadPlayColor(key)); }},
    {SETTING_NEXT_COLOR, [](HKEY key) { return Color(ReadNextColor(key)); }},
    {SETTING_BACK_COLOR, [](HKEY key) { return Color(ReadBackColor(key)); }},
    {SETTING_RECT, [](HKEY key) { return Bytes(ReadLyricsRect(key)); }},
    {SETTING_DELAY_TIME, [](HKEY key) { return Bytes(ReadDelayTime(key)); }},
    {SETTING_TRANSPARENT, [](HKEY key) { return Bytes(ReadTransparent(key)); }},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const HKEY key = [] {
        FuzzDeviceRoot();
        return OpenSettingsKey();
    }();
    if (!key) std::abort();
    const Setting& setting = kSettings[data[0] % std::size(kSettings)];
    const DWORD type = data[1];
    // The value's bytes in a buffer of their own size, so a read past them is caught.
    const size_t length = size - 2;
    const std::unique_ptr<BYTE[]> bytes(new BYTE[length ? length : 1]);
    if (length) std::memcpy(bytes.get(), data + 2, length);
    if (RegSetValueExW(key, setting.name, 0, type, bytes.get(), DWORD(length)) != ERROR_SUCCESS)
        std::abort();
    const std::u16string first = setting.read(key);
    if (setting.read(key) != first) std::abort();
    setting.read(nullptr); // the default, with nothing to read or write back
    return 0;
}
