// A test driver for the dialog of a Windows package: finds the dialog by its
// title (waiting for it), reports its description and buttons, and presses
// one of them as a person would.
//
//   click_driver.exe TITLE TIMEOUT_MS setup|cancel|about|abort|abort-key|abort-no|done
//
// done presses "&Setup", waits for that button to become "&Done" (after the
// command, in WAIT mode), presses it and answers the question with Yes.
// abort presses "&Setup", waits for the progress bar to show, clicks
// "Cancel" with the left button (abort-key: presses Esc instead) and answers
// the question that follows with Yes (abort-no: with No).  Writes "description=...", "button=..."
// and, for about, "about=..." (for abort, "meter=shown"; for abort and done, "question=...") lines
// to standard output. Exit status 0 when the dialog was found with its three buttons and the button
// was pressed; 2 when the dialog never appeared; 3 when a button is missing; 4 when the About box
// or the question did not appear; 5 when the progress bar (or "&Done") never showed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMs = 100;
constexpr int kDescriptionId = 101;
constexpr int kMeterId = 201;
constexpr int kIconId = 120;
constexpr int kMessageTextId = 0xFFFF;  // the text of a message box

// The title as given, in any script: the C library's UTF-16 words, since
// argv is in the ANSI code page.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              int* startup_info);

std::wstring TitleWord() {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  int new_mode = 0;
  if (__wgetmainargs(&count, &words, &environment, 0, &new_mode) < 0 || count < 2) return L"";
  return words[1];
}

std::string TextOf(HWND window) {
  wchar_t wide[1024] = {};
  int n = GetWindowTextW(window, wide, 1024);
  char narrow[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, n, narrow, sizeof(narrow) - 1, nullptr, nullptr);
  std::string text = narrow;
  // One report line per text: line breaks are shown as "\n".
  std::string shown;
  for (char c : text) {
    if (c == '\r') continue;
    shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return shown;
}

struct Buttons {
  std::vector<std::pair<std::string, HWND>> found;
  HWND Named(const char* text) const {
    for (const auto& b : found)
      if (b.first == text) return b.second;
    return nullptr;
  }
};

BOOL CALLBACK CollectButton(HWND child, LPARAM param) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (lstrcmpiW(cls, L"Button") == 0) {
    reinterpret_cast<Buttons*>(param)->found.emplace_back(TextOf(child), child);
  }
  return TRUE;
}

HWND WaitFor(const std::function<HWND()>& find, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND found = find()) return found;
    if (GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(kPollMs);
  }
}

// The message box the dialog opened: a dialog window owned by it.
HWND OwnedBox(HWND dialog) {
  HWND box = GetLastActivePopup(dialog);
  return box != dialog ? box : nullptr;
}

void Press(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

// A click of the left button in the middle of the window, as the mouse gives it.
void Click(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

// The question the dialog asks, reported and answered.
int Answer(HWND dialog, int answer, DWORD timeout) {
  HWND box = WaitFor([&] { return OwnedBox(dialog); }, timeout);
  if (box == nullptr) return 4;
  std::printf("question=%s\n", TextOf(GetDlgItem(box, kMessageTextId)).c_str());
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, answer, 0);
  return 0;
}

// The Esc key going down and up, as the keyboard gives it to the focus.
void PressEscape(HWND dialog) {
  HWND focus = GetDlgItem(dialog, IDCANCEL);
  PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageW(focus, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u));
}

// Presses "&Setup", clicks "Cancel" (or presses Esc) once the progress bar
// shows, and answers the abort question with Yes.
int Abort(HWND dialog, HWND setup, HWND cancel, bool by_key, int answer, DWORD timeout) {
  Press(setup);
  HWND meter = GetDlgItem(dialog, kMeterId);
  if (WaitFor([&] { return IsWindowVisible(meter) ? meter : nullptr; }, timeout) == nullptr)
    return 5;
  std::printf("meter=shown\n");
  if (by_key) {
    PressEscape(dialog);
  } else {
    Click(cancel);
  }
  return Answer(dialog, answer, timeout);
}

// Presses "&Setup", then "&Done" once it shows, and confirms.
int Done(HWND dialog, HWND setup, DWORD timeout) {
  Press(setup);
  if (WaitFor([&] { return TextOf(setup) == "&Done" ? setup : nullptr; }, timeout) == nullptr)
    return 5;
  std::printf("button=&Done\n");
  Press(setup);
  return Answer(dialog, IDYES, timeout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  std::wstring title = TitleWord();
  DWORD timeout = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  std::string action = argv[3];
  HWND dialog = WaitFor([&] { return FindWindowW(nullptr, title.c_str()); }, timeout);
  if (dialog == nullptr) {
    std::printf("no dialog titled %s\n", argv[1]);
    return 2;
  }
  // The dialog is found once it exists; its texts are set before it shows.
  WaitFor([&] { return IsWindowVisible(dialog) ? dialog : nullptr; }, timeout);
  std::printf("title=%s\n", TextOf(dialog).c_str());
  std::printf("description=%s\n", TextOf(GetDlgItem(dialog, kDescriptionId)).c_str());
  // The package's icon on the icon control.  (The frame's is not asked here:
  // Wine answers WM_GETICON from another process with none.)
  bool shown = SendMessageW(GetDlgItem(dialog, kIconId), STM_GETICON, 0, 0) != 0;
  std::printf("icon=%s\n", shown ? "shown" : "none");
  Buttons buttons;
  EnumChildWindows(dialog, CollectButton, reinterpret_cast<LPARAM>(&buttons));
  for (const auto& b : buttons.found) std::printf("button=%s\n", b.first.c_str());
  std::fflush(stdout);
  HWND setup = buttons.Named("&Setup"), cancel = buttons.Named("Cancel");
  HWND about = buttons.Named("&About");
  if (setup == nullptr || cancel == nullptr || about == nullptr) return 3;
  if (action == "abort" || action == "abort-key" || action == "abort-no") {
    return Abort(dialog, setup, cancel, action == "abort-key", action == "abort-no" ? IDNO : IDYES,
                 timeout);
  }
  if (action == "done") return Done(dialog, setup, timeout);
  if (action == "setup") Press(setup);
  if (action == "cancel") Press(cancel);
  if (action == "about") {
    Press(about);
    HWND box = WaitFor([&] { return OwnedBox(dialog); }, timeout);
    if (box == nullptr) return 4;
    std::printf("about=%s\n", TextOf(GetDlgItem(box, kMessageTextId)).c_str());
    std::fflush(stdout);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return OwnedBox(dialog) == nullptr ? dialog : nullptr; }, timeout);
    Press(cancel);
  }
  return 0;
}
