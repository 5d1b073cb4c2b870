// The EDIT control's text, selection and undo as the edit-box helpers drive them, typing and
// its painting; the STATIC label.
#include <gtest/gtest.h>

#include "recorder.h"
#include "wce/host_input.h"
#include "wce/host_screen.h"

namespace {

// Drives EDIT and STATIC controls through window messages and checks their text, selection, caret
// and pixels. Small helpers read the selection and text back, and Backspace builds a deletion from
// EM_SETSEL and EM_REPLACESEL, so it goes through the same replacement and undo path as the tests
// that send these messages directly. Typing is tested both with WM_CHAR sent straight to the
// control and with injected keys that pass through a message loop. The painting tests clear the
// screen to a known colour first and then count pixels.
struct Sel {
    DWORD start, end;
};

Sel GetSel(HWND edit) {
    Sel s{};
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s.start),
                 reinterpret_cast<LPARAM>(&s.end));
    return s;
}

// The buffer holds 255 characters and the terminator, so a longer text would be cut. The returned
// length sets the size of the string.
std::u16string Text(HWND w) {
    WCHAR buf[256];
    int n = GetWindowTextW(w, buf, 256);
    return std::u16string(buf, static_cast<size_t>(n));
}

// The edit-box helper's backspace: the selection, or the character before the caret.
void Backspace(HWND edit) {
    Sel s = GetSel(edit);
    // An empty selection is widened by one character to the left: with the caret at 4 in "abcd" it
    // becomes 3 to 4, and replacing that with nothing leaves "abc". At position 0 there is nothing
    // to widen, so the replacement changes nothing.
    if (s.start == s.end && s.start > 0) SendMessageW(edit, EM_SETSEL, s.start - 1, s.end);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u""));
}

// WS_EX_NOACTIVATE keeps the new control from being activated, so a test that needs the keyboard
// focus has to set it itself.
HWND MakeEdit(LPCWSTR text, DWORD style = 0) {
    return CreateWindowExW(WS_EX_NOACTIVATE, u"EDIT", text, WS_POPUP | WS_VISIBLE | style, 0, 0,
                           120, 20, nullptr, nullptr, nullptr, nullptr);
}

TEST(Edit, SelectionReplacementAndUndo) {
    HWND edit = MakeEdit(u"Morning tide");
    ASSERT_TRUE(edit);
    EXPECT_EQ(Text(edit), u"Morning tide");
    // An end of -1 means the end of the text, here 12.
    SendMessageW(edit, EM_SETSEL, 8, -1);
    Sel s = GetSel(edit);
    EXPECT_EQ(s.start, 8u);
    EXPECT_EQ(s.end, 12u);
    // The return value carries the same range, start in the low word and end in the high word.
    EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(8, 12));

    // TRUE records the replacement for undo. Five characters inserted at 8 put the caret at 13.
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"light"));
    EXPECT_EQ(Text(edit), u"Morning light");
    s = GetSel(edit);
    EXPECT_EQ(s.start, 13u); // the caret follows the new text
    EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
    EXPECT_EQ(Text(edit), u"Morning tide");
    EXPECT_EQ(GetSel(edit).start, 8u);              // the selection comes back too
    EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0)); // undoing the undo redoes
    EXPECT_EQ(Text(edit), u"Morning light");

    SendMessageW(edit, EM_SETSEL, 0, 0);
    // FALSE changes the text without recording a step, so the next undo still goes back to the
    // text before "light" and the "A " disappears with it.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"A "));
    EXPECT_EQ(Text(edit), u"A Morning light");
    EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0)); // the older undoable step stays
    EXPECT_EQ(Text(edit), u"Morning tide");

    // Setting the whole text discards the undo step.
    SetWindowTextW(edit, u"new");
    EXPECT_FALSE(SendMessageW(edit, EM_CANUNDO, 0, 0));
    SendMessageW(edit, EM_SETSEL, -1, 0); // -1 only drops the selection
    EXPECT_EQ(GetSel(edit).start, GetSel(edit).end);
    DestroyWindow(edit);
}

TEST(Edit, BackspaceDeletesTheSelectionOrTheCharacterBefore) {
    // Covers a caret at the end, a real selection, a caret at the start where nothing may be
    // deleted, and a character outside ASCII that counts as one position.
    struct Case {
        const char16_t* text;
        int start, end;
        const char16_t* after;
        DWORD caret;
    } cases[] = {
        {u"abcd", 4, 4, u"abc", 3},
        {u"abcd", 1, 3, u"ad", 1},
        {u"abcd", 0, 0, u"abcd", 0},
        {u"\x6b4c\x58f0", 1, 1, u"\x58f0", 0},
    };
    for (const Case& c : cases) {
        HWND edit = MakeEdit(c.text);
        SendMessageW(edit, EM_SETSEL, c.start, c.end);
        Backspace(edit);
        EXPECT_EQ(Text(edit), c.after) << c.start;
        EXPECT_EQ(GetSel(edit).end, c.caret);
        // The deletion is a single replacement, so one undo is enough to bring the text back.
        SendMessageW(edit, EM_UNDO, 0, 0);
        EXPECT_EQ(Text(edit), c.text);
        DestroyWindow(edit);
    }
}

TEST(Edit, TypingRespectsTheLimitAndReadOnly) {
    HWND edit = MakeEdit(u"");
    // With a limit of 3, the fourth character typed below is dropped.
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    for (WCHAR ch : std::u16string(u"abcd"))
        SendMessageW(edit, WM_CHAR, ch, 0);
    EXPECT_EQ(Text(edit), u"abc");
    // Character 8 is the backspace and removes the "c", which also makes room under the limit for
    // the "z" typed later.
    SendMessageW(edit, WM_CHAR, 8, 0);
    EXPECT_EQ(Text(edit), u"ab");
    SendMessageW(edit, WM_CHAR, 7, 0); // control characters are not text
    EXPECT_EQ(Text(edit), u"ab");
    HWND locked = MakeEdit(u"fixed", ES_READONLY);
    SendMessageW(locked, WM_CHAR, 'x', 0);
    EXPECT_EQ(Text(locked), u"fixed");

    // Keys injected into the focused control arrive as characters through the loop.
    SetFocus(edit);
    WceKeyDown('Z');
    WceKeyUp('Z');
    MSG msg;
    // The loop is written out because Pump does not call TranslateMessage, and without that the
    // key would not produce a WM_CHAR.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(Text(edit), u"abz");
    POINT caret;
    EXPECT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, 24); // three 8-pixel characters
    DestroyWindow(edit);
    DestroyWindow(locked);
}

TEST(Edit, PaintsItsTextOnWhite) {
    // Green is neither of the two colours counted below, so the counts come from what the control
    // painted.
    WceClearScreen(RGB(0, 255, 0));
    HWND edit = MakeEdit(u"||||");
    Pump();
    int dark = 0, white = 0;
    for (int x = 0; x < 120; ++x) {
        for (int y = 0; y < 20; ++y) {
            WORD p = WceGetPrimaryPixel(x, y);
            dark += p == 0x0000;
            white += p == 0xFFFF;
        }
    }
    EXPECT_GT(dark, 0);
    // The control covers 120 * 20 = 2400 pixels, so fewer than 400 may be anything other than
    // white.
    EXPECT_GT(white, 2000);
    EXPECT_EQ(WceGetPrimaryPixel(130, 5), 0x07E0); // outside the control
    DestroyWindow(edit);
}

TEST(Static, KeepsAndPaintsItsText) {
    // The background starts black like the text, so black pixels alone would not prove that the
    // label painted; the check of column 10 further down requires its background to be painted
    // too.
    WceClearScreen(RGB(0, 0, 0));
    HWND label =
        CreateWindowExW(WS_EX_NOACTIVATE, u"STATIC", u"Hi", WS_POPUP | WS_VISIBLE | SS_CENTER, 0, 0,
                        100, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(label);
    Pump();
    EXPECT_EQ(Text(label), u"Hi");
    int textPixels = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            textPixels += WceGetPrimaryPixel(x, y) == 0;
    EXPECT_GT(textPixels, 0);
    // Centred: a 16-pixel text leaves the first 40 columns to the background.
    for (int y = 0; y < 20; ++y)
        EXPECT_NE(WceGetPrimaryPixel(10, y), 0) << y;
    // EDIT is a system class, which an application cannot unregister.
    EXPECT_FALSE(UnregisterClassW(u"EDIT", nullptr));
    DestroyWindow(label);
}

} // namespace
