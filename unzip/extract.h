// Entry extraction: one local entry into a file under sfx.target_folder.
#pragma once

// The part of `path` after its last separator.
char* FileNamePart(char* path);
// Fills `destination` with message 35 for the current entry.
void FormatStatus(char* destination);
void ShowStatus();
