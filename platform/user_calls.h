// The calls of USER (user.h), without a namespace of their own: user.h
// declares them in the namespace of the window system in use, and the
// Windows host declares them a second time for its own window system
// (platform/win32/own_windows.h).  Types and constants are in user.h.

// Classes and windows.
WORD RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* class_name, HINSTANCE instance);
HWND CreateWindow(const char* class_name, const char* text, DWORD style, int x, int y, int width,
                  int height, HWND parent, WORD id, HINSTANCE instance, const void* create_data);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
HWND GetLastActivePopup(HWND window);
HWND GetTopWindow(HWND window);
HWND GetFocus();
HWND SetFocus(HWND window);
void GetWindowRect(HWND window, RECT* rect);
void GetClientRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
int GetSystemMetrics(int index);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
void SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* buffer, int size);
void SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
WORD GetWindowWord(HWND window, int offset);
WORD SetWindowWord(HWND window, int offset, WORD value);
DWORD GetWindowStyle(HWND window);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The queue.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// True when no person can answer: batch mode, or the display has gone.  Waits
// for a person (WAIT mode's "&Done") then answer by themselves.
bool NoOneToAnswer();
// Blocks until an event arrives from the display or timeout_ms pass (never more);
// returns at once when messages are queued.  Waits do not spin on it.
void WaitMessageTimeout(DWORD timeout_ms);

// Timers.  SetTimer fails (returns 0) when the host services refuse a timer,
// as when none is left.
UINT SetTimer(HWND window, UINT id, UINT elapse_ms, void* callback);
BOOL KillTimer(HWND window, UINT id);

// Painting.
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
void EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// Dialogs and message boxes.
int DialogBoxIndirect(HINSTANCE instance, HGLOBAL template_block, HWND owner, DLGPROC proc);
void EndDialog(HWND dialog, int result);
// The dialog keyboard (Tab, Enter, Esc, mnemonics) for a message of the
// dialog or its controls; TRUE when it was the dialog's and has been handled.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
int MessageBox(HWND owner, const char* text, const char* caption, UINT flags);

// Cursors, colours, icons.
HCURSOR LoadCursor(HINSTANCE instance, int id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
COLORREF GetSysColor(int index);
BOOL DestroyIcon(HICON icon);

// The 3-D look of the controls, switched on by the built-in 3-D controls library.
void SetControls3d(HINSTANCE instance, bool on);
bool Controls3d();
