// The MainDialog harness of dialog_harness.h.
#include "tests/support/dialog_harness.h"

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/memory.h"
#include "platform/own_windows/user/message_box.h"
#include "platform/testing/headless.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/stub_state.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/pump.h"

namespace uitest {

namespace {

// Runs the real MainDialogProc on the headless display, with Proc wrapped around it to drive the
// test. RunDialog builds the template block and enters the modal dialog; on WM_INITDIALOG, Proc
// starts a timer and posts a message that runs the test's body inside the dialog's own loop. While
// the body waits in a message box, the timer keeps firing, records the box and answers it from a
// queue. SetUp resets the shared state that these runs would otherwise pass on to each other.
constexpr plat::UINT kAnswerTimer = 4242;
constexpr plat::UINT kRunBody = plat::WM_USER + 0x300;
constexpr int kBoxTextId = 0xFFFF;  // the text control of a message box
constexpr size_t kTemplateBlock = 1024;

}  // namespace

// A COLORREF holds red in its lowest byte, while the pixels compared here hold it in the highest
// of three. Red and blue change places: 0x102030 becomes 0x302010.
uint32_t PixelColour(int system_colour) {
  plat::COLORREF c = plat::GetSysColor(system_colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Adds up the differences of the three channels and picks the nearer colour; a tie counts as
// paper. With black ink on white paper, 0x7F7F7F is 381 from ink and 384 from paper, so it is ink.
bool IsInk(uint32_t pixel, uint32_t ink, uint32_t paper) {
  auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) {
      int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      d += x < 0 ? -x : x;
    }
    return d;
  };
  return distance(pixel, ink) < distance(pixel, paper);
}

// Static because Proc is handed over as a plain dialog procedure and has no test object to reach
// them through.
std::deque<int> DialogTest::answers_;
std::vector<ShownBox> DialogTest::boxes_;
std::vector<plat::UINT> DialogTest::received_;
std::function<void(plat::HWND, plat::HWND)> DialogTest::on_box_;
std::function<void(plat::HWND)> DialogTest::body_;

void DialogTest::SetUpTestSuite() {
  // The set-up runs once per test suite, but the process needs it only once, however many suites
  // share this class.
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SFX_UI", "headless", 1);
  plat::SelectDisplayForTest("headless");
  StartLikeTheStub();
  RegisterMeterClass(sfx.instance);
}

void DialogTest::SetUp() {
  ASSERT_TRUE(plat::HeadlessActive());
  answers_.clear();
  boxes_.clear();
  received_.clear();
  on_box_ = nullptr;
  std::strcpy(sfx.module_path, "/opt/packages/Hello-Setup.sfx");
  std::strcpy(sfx.description_text, "Hello installer");
  sfx.about_text[0] = '\0';
  sfx.window_title[0] = '\0';
  sfx.command_line[0] = '\0';
  sfx.entry_name_ansi[0] = '\0';
  sfx.auto_mode = 0;
  sfx.wait_mode = 0;
  sfx.cancel_requested = 0;
  sfx.awaiting_done = 0;
  sfx.command_running = 0;
  sfx.keep_temp_files = 0;
  sfx.meter_shown = 0;
  sfx.timer_id = 0;
  sfx.bytes_done = 0;
  sfx.dialog_window = 0;
  std::memset(sfx_record + SFXREC_OPTIONS, 0, 2);
  std::memset(sfx_record + SFXREC_TOTAL_SIZE, 0, 4);
}

void DialogTest::TearDown() {
  // The dialog made the temporary file and deleted it again; nothing is left.
  if (sfx.target_folder[0]) {
    EXPECT_FALSE(std::filesystem::exists(sfx.target_folder));
  }
  // SetUp does not clear this field, so a name left here would be checked again after a test that
  // made no file.
  sfx.target_folder[0] = '\0';
}

bool DialogTest::ReceivedMessage(plat::UINT message) const {
  for (plat::UINT m : received_) {
    if (m == message) return true;
  }
  return false;
}

bool DialogTest::PumpUntil(const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The condition is tried before the clock, so one that already holds returns true without
  // pumping. After two seconds the wait gives up with false.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PauseAndPump();
  }
  return true;
}

void DialogTest::PumpFor(int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) PauseAndPump();
}

void DialogTest::AnswerOpenBox(plat::HWND dialog) {
  plat::HWND box = plat::GetLastActivePopup(dialog);
  // With no popup open, GetLastActivePopup returns the dialog itself. Popups other than message
  // boxes are left alone.
  if (box == dialog || !plat::IsMessageBoxWindow(box)) return;
  ShownBox shown;
  char text[1200];
  plat::GetWindowText(box, text, sizeof text);
  shown.caption = text;
  plat::GetDlgItemText(box, kBoxTextId, text, sizeof text);
  shown.text = text;
  // Runs while the box is still open and before an answer is taken, so the hook can look at the
  // box or still change the queue.
  if (on_box_) on_box_(dialog, box);
  shown.answer = 0;
  if (!answers_.empty()) {
    shown.answer = answers_.front();
    answers_.pop_front();
  }
  // Stored before the answer goes out, because SendMessage acts on the box at once.
  boxes_.push_back(shown);
  if (shown.answer != 0) {
    plat::SendMessage(box, plat::WM_COMMAND, static_cast<plat::WPARAM>(shown.answer), 0);
  } else {
    plat::HeadlessKey(plat::VK_RETURN, '\r');  // the default button
  }
}

plat::BOOL DialogTest::Proc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                            plat::LPARAM lParam) {
  if (message == plat::WM_TIMER && wParam == kAnswerTimer) {
    AnswerOpenBox(dialog);
    return 1;
  }
  if (message == kRunBody) {
    body_(dialog);
    // A body that leaves the dialog open would keep the modal loop running for good. The result 99
    // shows that the harness ended it.
    if (plat::IsWindowVisible(dialog)) plat::EndDialog(dialog, 99);
    return 1;
  }
  // Placed after the two checks above, so the harness's own timer and message do not appear among
  // those received.
  received_.push_back(message);
  plat::BOOL result = MainDialogProc(dialog, message, wParam, lParam);
  if (message == plat::WM_INITDIALOG) {
    plat::SetTimer(dialog, kAnswerTimer, 20, nullptr);
    // Posted, not called, so the body starts only after WM_INITDIALOG has been dealt with.
    plat::PostMessage(dialog, kRunBody, 0, 0);
  }
  return result;
}

void DialogTest::RunDialog(const std::function<void(plat::HWND)>& body) {
  body_ = body;
  plat::HGLOBAL block =
      plat::GlobalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, kTemplateBlock);
  ASSERT_NE(block, 0);
  char* bytes = static_cast<char*>(plat::GlobalLock(block));
  // The length runs from the template's offset to the end of the table, so the template has to be
  // the last entry and fit in the 1024 bytes. The rest of the block stays zero.
  std::memcpy(bytes, MessageText(MESSAGE_TEMPLATE),
              kMessageTableLength - MessageOffset(MESSAGE_TEMPLATE));
  dialog_result_ = plat::DialogBoxIndirect(sfx.instance, block, 0, Proc);
  plat::GlobalUnlock(block);
  plat::GlobalFree(block);
}

}  // namespace uitest
