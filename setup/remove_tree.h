// Removal of the temporary folder tree.
#pragma once

// What RemoveTree puts behind a folder's path, after a backslash, to search it.
inline constexpr char REMOVE_TREE_PATTERN[] = "*.*";

// 1 when the folder itself was removed at the end, else 0.
int RemoveTree(char* path);
