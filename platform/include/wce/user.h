// Windows and messages: window classes, windows, z-order, painting, message queues, input
// state, the caret and the built-in EDIT and STATIC controls.
//
// Every window belongs to the thread that created it; its procedure runs on that thread.
// Messages posted to a window join its thread's queue; SendMessageW from another thread
// waits for the owning thread to run the procedure, handling messages sent to the waiting
// thread meanwhile.
#pragma once

#include "wce/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_NOCLOSE 0x0200
#define CS_PARENTDC 0x0080
#define CS_GLOBALCLASS 0x4000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

// Extended window styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

#define CW_USEDEFAULT ((int)0x80000000)

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCPAINT 0x0085
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE kinds, WM_ACTIVATE states, mouse key flags.
#define SIZE_RESTORED 0
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define MK_LBUTTON 0x0001

#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Special window handles.
#define HWND_BROADCAST ((HWND)(LONG_PTR)0xffff)
#define HWND_TOP ((HWND)(LONG_PTR)0)
#define HWND_BOTTOM ((HWND)(LONG_PTR)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// Window and class data indexes. Pointer-sized values (procedures, user data that holds a
// pointer) need the ...LongPtr forms: LONG is 32 bits here.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define ERROR_INVALID_INDEX 1413L

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_DEBUG 22
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME

// PeekMessage options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// SetLayeredWindowAttributes flags.
#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

// Edit control: styles and messages.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5
#define EN_CHANGE 0x0300
#define WM_COMMAND 0x0111

// Static control styles.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L

// List box: messages, notifications (WM_COMMAND to the parent) and results.
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBS_NOTIFY 0x0001L

// Push button: the notification (WM_COMMAND to the parent).
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BN_CLICKED 0

// Window classes.
WINBASEAPI ATOM RegisterClassW(const WNDCLASSW* wndClass);
WINBASEAPI BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINBASEAPI BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wndClass);
WINBASEAPI int GetClassNameW(HWND window, LPWSTR className, int maxCount);

// Windows.
WINBASEAPI HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                int x, int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID param);
WINBASEAPI BOOL DestroyWindow(HWND window);
WINBASEAPI LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam);
WINBASEAPI BOOL IsWindow(HWND window);
WINBASEAPI BOOL ShowWindow(HWND window, int command);
WINBASEAPI BOOL IsWindowVisible(HWND window);
WINBASEAPI BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WINBASEAPI BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                             UINT flags);
WINBASEAPI BOOL BringWindowToTop(HWND window);
WINBASEAPI BOOL GetWindowRect(HWND window, LPRECT rect);
WINBASEAPI BOOL GetClientRect(HWND window, LPRECT rect);
WINBASEAPI BOOL ClientToScreen(HWND window, LPPOINT point);
WINBASEAPI BOOL ScreenToClient(HWND window, LPPOINT point);
WINBASEAPI int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINBASEAPI HWND WindowFromPoint(POINT point);
WINBASEAPI HWND ChildWindowFromPoint(HWND parent, POINT point);
WINBASEAPI HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
WINBASEAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
WINBASEAPI BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
WINBASEAPI DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
WINBASEAPI HWND GetParent(HWND window);
WINBASEAPI HWND GetWindow(HWND window, UINT relation);
WINBASEAPI HWND GetDesktopWindow(void);
WINBASEAPI BOOL IsChild(HWND parent, HWND window);
WINBASEAPI int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
WINBASEAPI int GetWindowTextLengthW(HWND window);
WINBASEAPI BOOL SetWindowTextW(HWND window, LPCWSTR text);
WINBASEAPI LONG GetWindowLongW(HWND window, int index);
WINBASEAPI LONG SetWindowLongW(HWND window, int index, LONG value);
WINBASEAPI LONG_PTR GetWindowLongPtrW(HWND window, int index);
WINBASEAPI LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
WINBASEAPI BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
WINBASEAPI BOOL GetLayeredWindowAttributes(HWND window, COLORREF* key, BYTE* alpha, DWORD* flags);
WINBASEAPI BOOL EnableWindow(HWND window, BOOL enable);
WINBASEAPI BOOL IsWindowEnabled(HWND window);
WINBASEAPI int GetSystemMetrics(int index);

// Focus, activation, capture.
WINBASEAPI HWND SetFocus(HWND window);
WINBASEAPI HWND GetFocus(void);
WINBASEAPI HWND GetForegroundWindow(void);
WINBASEAPI BOOL SetForegroundWindow(HWND window);
WINBASEAPI HWND GetActiveWindow(void);
WINBASEAPI HWND SetActiveWindow(HWND window);
WINBASEAPI HWND SetCapture(HWND window);
WINBASEAPI BOOL ReleaseCapture(void);
WINBASEAPI HWND GetCapture(void);

// Painting.
WINBASEAPI HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
WINBASEAPI BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
WINBASEAPI BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
WINBASEAPI BOOL ValidateRect(HWND window, const RECT* rect);
WINBASEAPI BOOL UpdateWindow(HWND window);
WINBASEAPI BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);

// Messages.
WINBASEAPI UINT RegisterWindowMessageW(LPCWSTR name);
WINBASEAPI BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
WINBASEAPI LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, UINT timeout, DWORD_PTR* result);
WINBASEAPI BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
WINBASEAPI BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                             UINT removeMsg);
WINBASEAPI BOOL TranslateMessage(const MSG* msg);
WINBASEAPI LRESULT DispatchMessageW(const MSG* msg);
WINBASEAPI void PostQuitMessage(int exitCode);
WINBASEAPI BOOL InSendMessage(void);
WINBASEAPI DWORD GetMessagePos(void);
WINBASEAPI LONG GetMessageTime(void);
WINBASEAPI UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
WINBASEAPI BOOL KillTimer(HWND window, UINT_PTR id);

// Keyboard state: bit 0x8000 (and, as the device reports it, 0x0080) while the key is down;
// GetAsyncKeyState also sets bit 0x0001 when the key went down since the previous call.
WINBASEAPI SHORT GetAsyncKeyState(int key);
WINBASEAPI SHORT GetKeyState(int key);

// Message boxes: a modal box over the owner with the text, the caption and the buttons of
// the type; the result is the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
WINBASEAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// The clipboard: one per device, shared by every process that runs on the device root. It is
// opened by one caller at a time (opening an open clipboard fails, even from the opener);
// EmptyClipboard makes the opener's window the owner and sends WM_DESTROYCLIPBOARD to the
// previous owner when it lives in this process. SetClipboardData takes over the LocalAlloc
// block and copies its bytes into the device's store; GetClipboardData hands out a block that
// the clipboard keeps until it next changes. Registered formats are numbered from 0xC000, the
// same in every process of the device.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define WM_DESTROYCLIPBOARD 0x0307
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
WINBASEAPI BOOL OpenClipboard(HWND owner);
WINBASEAPI BOOL CloseClipboard(void);
WINBASEAPI BOOL EmptyClipboard(void);
WINBASEAPI HANDLE SetClipboardData(UINT format, HANDLE data);
WINBASEAPI HANDLE GetClipboardData(UINT format);
WINBASEAPI BOOL IsClipboardFormatAvailable(UINT format);
// The format after the given one (0: the first); 0 after the last.
WINBASEAPI UINT EnumClipboardFormats(UINT format);
WINBASEAPI int CountClipboardFormats(void);
WINBASEAPI UINT RegisterClipboardFormatW(LPCWSTR name);
// The owner window when it lives in this process, else null.
WINBASEAPI HWND GetClipboardOwner(void);

// The caret: one per thread, drawn by the window that owns it.
WINBASEAPI BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
WINBASEAPI BOOL DestroyCaret(void);
WINBASEAPI BOOL SetCaretPos(int x, int y);
WINBASEAPI BOOL GetCaretPos(LPPOINT point);
WINBASEAPI BOOL ShowCaret(HWND window);
WINBASEAPI BOOL HideCaret(HWND window);
