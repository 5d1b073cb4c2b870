// The byte loaders on arbitrary bytes: LoadLyricsBytes with code page detection over a buffer
// of exactly the input's size (no terminator after it), and LoadLyricsFile on the same bytes
// as a file, through its byte-order and UTF-8 marks. The list always comes out strictly
// ascending with non-empty lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_device.h"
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
        previous = line;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLyricsCtrl& ctrl = Controller();
    BYTE* bytes = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (size != 0) std::memcpy(bytes, data, size);
    ctrl.LoadLyricsBytes(bytes, INT(size), -1);
    CheckList(ctrl);
    std::free(bytes);

    WriteFuzzFile(u"\\fuzz.lrc", data, size);
    ctrl.LoadLyricsFile(u"\\fuzz.lrc");
    CheckList(ctrl);
    return 0;
}
