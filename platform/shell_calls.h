// The calls of SHELL (shell.h), without a namespace of their own, as
// user_calls.h.

// The icon with the given index from an icon file (.ico: BMP-based images of 1,
// 4, 8, 24 or 32 bits with their masks, or PNG-compressed images).  Returns the
// icon's handle, 1 when the file is not an icon file, 0 when there is no icon
// of that index.
HICON ExtractIcon(HINSTANCE instance, const char* file_name, UINT index);

// The same from bytes in memory (what ExtractIcon reads from the file).
HICON ExtractIconFromMemory(const uint8_t* data, size_t size, UINT index);
