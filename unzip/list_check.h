// The package's --list and --check: the archive walked without writing.
#pragma once

// The entries on standard output, one a line (size, date, time, the name as
// it would be made, and why an entry would not be); the exit status.
int ListEntries();
// Every entry decoded and its CRC compared, one report per fault; the exit
// status: completed, or damaged when there was any fault.
int CheckEntries();
