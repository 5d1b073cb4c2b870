// The clipboard's readers over arbitrary bytes. The first byte chooses what the rest is: 0,
// the device's clipboard store file; anything else, a file list block put on the clipboard.
// Either way pasting copies only files that exist into the folder, and the clipboard is
// closed again afterwards unless the store names another holder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz_device.h"
#include "mivora/mivora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& root = FuzzDeviceRoot();
    WriteFuzzFile(u"\\source.txt", reinterpret_cast<const uint8_t*>("copied"), 6);
    std::filesystem::remove(root + "/.wce/clipboard"); // nothing left by the input before
    if (data[0] == 0) {
        std::filesystem::create_directories(root + "/.wce");
        std::ofstream(root + "/.wce/clipboard", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        IsClipboardFormatAvailable(CF_HDROP);
        CountClipboardFormats();
    } else {
        if (!OpenClipboard(nullptr)) std::abort();
        EmptyClipboard();
        HLOCAL block = LocalAlloc(LHND, size - 1);
        if (size > 1) {
            memcpy(LocalLock(block), data + 1, size - 1);
            LocalUnlock(block);
        }
        if (!SetClipboardData(CF_HDROP, block)) LocalFree(block);
        CloseClipboard();
    }
    CreateDirectoryW(u"\\paste", nullptr);
    ClipboardPasteFile(u"\\paste", nullptr);
    // A store may say that a program still running holds the clipboard open: then it stays
    // closed to us, as it would on the device. What we put there ourselves we can open.
    if (OpenClipboard(nullptr)) {
        EnumClipboardFormats(0);
        CloseClipboard();
    } else if (data[0] != 0) {
        std::abort();
    }
    DelFolderTree(u"\\paste");
    return 0;
}
