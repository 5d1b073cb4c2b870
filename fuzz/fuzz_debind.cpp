// Bundle extraction over a bundle file of arbitrary bytes: whatever its counts, lengths and
// names say, every extracted path is a name directly inside the output folder, and a failed
// extraction leaves an empty list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_device.h"
#include "mivora/mivora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile(u"\\bundle.exe", data, size);
    BindInfo info{};
    memcpy(info.marker, "QBUNDLE!", 8);
    CPtrListCtrl extracted;
    const BOOL ok = DeBindFileFromSelf(u"\\bundle.exe", u"\\out", &info, &extracted);
    if (!ok && extracted.GetCount() != 0) std::abort();
    const std::u16string folder = u"\\out\\";
    for (int i = 0; i < extracted.GetCount(); ++i) {
        const std::u16string path(static_cast<LPCWSTR>(extracted.GetAt(i)));
        if (path.compare(0, folder.size(), folder) != 0) std::abort();
        const std::u16string name = path.substr(folder.size());
        if (name.empty() || name == u"." || name == u".." ||
            name.find_first_of(u"\\/:") != std::u16string::npos)
            std::abort();
    }
    ReleaseBindFileList(&extracted);
    DelFolderTree(u"\\out");
    return 0;
}
