// The status text of the entry being extracted: shown in the dialog's status
// line, or painted by the Meter itself while the Meter is visible.
#include "ui/status_line.h"

#include "platform/printable_text.h"
#include "platform/strings.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "trap/message_table.h"
#include "ui/main_dialog.h"
#include "unzip/extract.h"

void FormatStatus(char* destination) {
  plat::wsprintf(destination, MessageText(MSG_UNZIPPING),
                 NameInMessage(FileNamePart(sfx.entry_name_ansi)));
  // Shown as it stands, where no backslash is read as a separator.
  plat::ShowQuotedEscapes(destination);
}

void ShowStatus() {
  char text[STATUS_TEXT_SIZE];
  FormatStatus(text);
  if (sfx.meter_shown != 0) return;
  plat::SetDlgItemText(sfx.dialog_window, IDC_STATUS, text);
  plat::InvalidateRect(plat::GetDlgItem(sfx.dialog_window, IDC_STATUS), nullptr, 0);
}
