// Removal of the temporary folder tree.
#pragma once

// 1 when the folder itself was removed at the end, else 0.
int RemoveTree(char* path);
