// The archive walker: one extraction run over the ZIP records from stub_length on.
#pragma once

// 0 when the walk reached the end record; 1 the user stopped at a prompt; 2 an
// error was reported or the user aborted.
int RunExtraction();
