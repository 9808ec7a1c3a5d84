// The package's --list and --check: the archive walked without writing.
#pragma once

// The entries on standard output, one a line (size, date, time, the name as
// it would be made, and why an entry would not be); the exit status.
int ListEntries();
// Every entry decoded and its CRC compared, one report per fault; the exit
// status: completed, or damaged when there was any fault.
int CheckEntries();
// Before an extraction writes anything: the archive walked from its first
// record to its end record, each local header compared with its central
// record and the counts of both compared, an entry whose sizes follow its
// data refused; with ARCHIVE_FOLD the whole-archive check runs over the
// walk too.  The first fault is reported as the check reports it and ends
// the run through the error trap (status 65).
void CompareRecordsBeforeWriting(int fold);
