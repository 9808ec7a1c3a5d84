// The state start-up leaves for an extraction run, without a self-extracting
// file: shared by the extraction tests and the extraction benchmark.
#pragma once

// Batch mode, the CRC table, the three zero-filled buffers, the scratch block
// and the inflated message table, once per process; and the dialog as the
// display of the runs.
void PrepareExtractorState();
// The archive starts at offset 0 and there is no progress total.
void UsePlainArchive();
