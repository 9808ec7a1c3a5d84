// Runs the real MainDialog, built from the message table's template, on the
// headless display, with a test body inside its modal loop.  Message boxes that
// the code under test opens are answered from a list, and their texts kept, by
// a timer of the harness's own that keeps ticking while a box's loop runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace uitest {

// A system colour as the headless display's pixels hold it (0x00RRGGBB).
uint32_t PixelColour(int system_colour);
// A pixel of text drawn in `ink` over `paper`: nearer the ink than the paper
// (glyph edges are smoothed, so few pixels are the ink itself).
bool IsInk(uint32_t pixel, uint32_t ink, uint32_t paper);

struct ShownBox {
  std::string caption;
  std::string text;
  int answer = 0;
};

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs MainDialog until it ends; `body` runs once, inside the modal loop,
  // after WM_INITDIALOG.  A body that leaves the dialog open ends it afterwards.
  void RunDialog(const std::function<void(plat::HWND)>& body);

  // Answers for the boxes to come, in order; when none is left a box takes
  // its default answer.
  void Answer(std::initializer_list<int> answers) { answers_.assign(answers); }
  // Pumps until `condition` holds or about two seconds have passed.
  static bool PumpUntil(const std::function<bool()>& condition);
  // Pumps for the given time.
  static void PumpFor(int milliseconds);
  // The messages the dialog's procedure received, in order (the harness's own
  // timer left out).
  const std::vector<plat::UINT>& Received() const { return received_; }
  bool ReceivedMessage(plat::UINT message) const;

  static std::deque<int> answers_;
  static std::vector<ShownBox> boxes_;
  static std::vector<plat::UINT> received_;
  // Called when a box is up, before it is answered.
  static std::function<void(plat::HWND dialog, plat::HWND box)> on_box_;
  int dialog_result_ = 0;

 private:
  static plat::BOOL Proc(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                         plat::LPARAM lParam);
  static void AnswerOpenBox(plat::HWND dialog);
  static std::function<void(plat::HWND)> body_;
};

}  // namespace uitest
