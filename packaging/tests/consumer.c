/* A C program built against an installed tree with the flags of pkg-config's mivora and
   quillora: it calls a few exports of both libraries and checks their results. */
#include <stdio.h>
#include <string.h>

#include "mivora/mivora.h"
#include "quillora/quillora.h"

static int failures;

static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "consumer.c: %s failed\n", what);
        ++failures;
    }
}

static int SameWide(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

int main(void) {
    char text[64];
    WCHAR wide[MAX_PATH];

    Check(FormatColorToStringA(0x000080FF, text) == 14 && strcmp(text, "RGB(255,128,0)") == 0,
          "FormatColorToStringA");
    RECT rect = FormatStringToRectA("RECT(1,2,30, 40)");
    Check(rect.left == 1 && rect.top == 2 && rect.right == 30 && rect.bottom == 40,
          "FormatStringToRectA");
    Check(strcmp(ConvertLongToCharA(255, text, 4, 16), "00FF") == 0, "ConvertLongToCharA");
    Check(HexStringToDwordA("0x1f") == 0x1F, "HexStringToDwordA");
    /* Through the platform's code pages. */
    Check(MB2WC(wide, "Harbour", MAX_PATH, 65001) == 8 && SameWide(wide, u"Harbour"), "MB2WC");
    GetFileExtNameW(wide, u"\\My Music\\Harbour Lights.mp3");
    Check(SameWide(wide, u"mp3"), "GetFileExtNameW");
    Check(GetCodePage("plain text") == 0, "GetCodePage");
    Check(DllCanUnloadNow() == S_OK, "DllCanUnloadNow");

    if (failures) return 1;
    puts("consumer.c: all checks passed");
    return 0;
}
