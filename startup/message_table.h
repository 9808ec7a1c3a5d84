// The MessageTable: 46 numbered entries inflated at start-up; entry 45 is the
// dialog template.
#pragma once

void LoadMessageTable();
// The address of entry n (0..45) in sfx.message_block.  No range check.
char* MessageText(int n);
