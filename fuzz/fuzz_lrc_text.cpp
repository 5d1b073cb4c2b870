// The LRC text parser on arbitrary UTF-16: whatever the text, the list comes out strictly
// ascending with non-empty lines, real lyrics hold no character below U+0020, and the delay
// is the offset tag's value. The text is allocated at exactly its length and terminator, so
// a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_device.h"
#include "quillora/lyrics/lrc_parser.h"
#include "quillora/lyrics/lyrics_ctrl.h"

namespace {

CLyricsCtrl& Controller() {
    static CLyricsCtrl* ctrl = [] {
        FuzzDeviceRoot();
        return new CLyricsCtrl;
    }();
    return *ctrl;
}

void CheckList(CLyricsCtrl& ctrl) {
    const LyricsLine* previous = nullptr;
    for (int i = 0; i < ctrl.lyricsList.GetCount(); ++i) {
        const LyricsLine* line = static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(i));
        if (!line || !line->text || !line->text[0]) std::abort();
        if (previous && previous->timeMs >= line->timeMs) std::abort();
        if (ctrl.hasLyrics) {
            for (const WCHAR* p = line->text; *p; ++p)
                if (*p < 0x20) std::abort();
        }
        previous = line;
    }
    if (ctrl.hasLyrics && static_cast<const LyricsLine*>(ctrl.lyricsList.GetAt(0))->timeMs != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t units = size / 2;
    WCHAR* text = static_cast<WCHAR*>(std::malloc((units + 1) * sizeof(WCHAR)));
    if (units != 0) std::memcpy(text, data, units * sizeof(WCHAR));
    text[units] = 0;

    CLyricsCtrl& ctrl = Controller();
    // The first unit also picks a length to parse with, often shorter than the text, so the
    // offset found while parsing is checked against the offset tag search of that length.
    const INT length = units == 0 ? 1 : INT(data[0] % 2 ? units + 1 : data[1] % (units + 1));
    const INT unset = 0x7eadbeef;
    ctrl.hasLyrics = 0;
    ctrl.delayTime = unset;
    ctrl.ParseLyricsText(text, length);
    CheckList(ctrl);
    if (ctrl.hasLyrics) {
        const INT offset = ParseOffsetTag(text, length);
        if (ctrl.delayTime != (offset == -1 ? unset : offset)) std::abort();
    } else if (ctrl.delayTime != unset) {
        std::abort();
    }

    // The entry reader and the offset tag on the same text.
    const WCHAR* cursor = text;
    CPtrListCtrl times;
    WCHAR* entry = nullptr;
    while (ReadLyricsEntry(&cursor, &times, &entry))
        std::free(entry);
    ParseOffsetTag(text, INT(units));
    INT ms = 0;
    if (ParseTimeTag(text, &ms) && (ms < 0 || ms > 6039990)) std::abort();

    std::free(text);
    return 0;
}
