// The dialog as the display of an extraction run: the status line, the
// Meter's position and the abort question.
#pragma once

// Installs the dialog's display for the extraction runs that follow.
void ShowExtractionInDialog();
