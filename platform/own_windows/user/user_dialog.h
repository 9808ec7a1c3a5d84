// The dialog manager's inside, shared by DialogBoxIndirect, MessageBox and the
// controls: templates turned into windows, the modal loop, the dialog font.
#pragma once

#include <string>

#include "platform/own_windows/user/dialog_template.h"
#include "platform/user.h"

namespace PLAT_WINDOWS_NS::user {

// The platform's default handling of a dialog's messages.
LRESULT DefDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Builds the dialog and its controls (hidden), with the font of the template.
HWND CreateDialogFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, HFONT* font);
// WM_INITDIALOG, showing, the modal loop until EndDialog; destroys the dialog.
int RunModal(HWND dialog, HWND owner);
int DialogBoxFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc);
// The font a control draws with: its dialog's.
HFONT DialogFont(HWND window);
void SetFocusToOwner(HWND owner);
// A control that loses the focus by being disabled hands it to the next
// control of its dialog that can take it, so that the keyboard still works
// there and the default look follows the focus.
void FocusFromDisabled(HWND control);
// Batch mode, or a display that has gone: dialogs must not wait for a person.
bool NoOneToAnswer();

}  // namespace PLAT_WINDOWS_NS::user
