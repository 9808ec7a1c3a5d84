// The dialog as an extraction run's display: the status line names each
// entry, every 65536 bytes the Meter gets the share of total_size done, and
// PollAbort asks after every write.
#include "ui/extraction_display.h"

#include <cstdint>

#include "platform/user.h"
#include "state/sfx_state.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/pump.h"
#include "ui/status_line.h"
#include "unzip/extraction_reports.h"

namespace {

// The Meter's position: bytes_done as a percentage of total_size, sent as it
// comes out even above 100 (the product needs up to 39 bits).  A total of 0
// means there is no progress display.
void AdvanceMeter() {
  uint32_t total = TotalSize();
  if (!sfx.meter_shown || total == 0) return;
  uint64_t percent = static_cast<uint64_t>(sfx.bytes_done) * 100 / total;
  plat::SendDlgItemMessage(sfx.dialog_window, IDC_METER, MM_SETPOS,
                           static_cast<plat::WPARAM>(percent), 0);
  plat::InvalidateRect(plat::GetDlgItem(sfx.dialog_window, IDC_METER), nullptr, 0);
}

constexpr ExtractionDisplay kDialogDisplay{
    .show_status = ShowStatus,
    .advance_meter = AdvanceMeter,
    .poll_abort = PollAbort,
};

}  // namespace

void ShowExtractionInDialog() {
  InstallExtractionDisplay(&kDialogDisplay);
}
