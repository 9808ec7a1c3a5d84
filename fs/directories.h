// Directories, names and long-name support over the DOS services: long-name
// form first, the classic form only when the long-name form answers 7100h.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t FIND_NAME_SIZE = 260;

// The record of the classic find-first and find-next services, which also
// carries the search state between calls.  On the original platform the name
// field holds 13 bytes (8.3); here it has room for a full host name.
#pragma pack(push, 1)
struct FindBlock {
  uint8_t reserved[21];  // search state kept by the DOS services
  uint8_t attribute;     // 0x10 folder, 0x02 hidden, 0x04 system
  uint16_t time;         // DOS format
  uint16_t date;         // DOS format
  uint32_t size;
  char name[FIND_NAME_SIZE];  // NUL-terminated
};
#pragma pack(pop)
static_assert(offsetof(FindBlock, attribute) == 21);
static_assert(offsetof(FindBlock, name) == 30);

inline constexpr uint16_t FIND_ATTR_HIDDEN = 0x02;
inline constexpr uint16_t FIND_ATTR_SYSTEM = 0x04;
inline constexpr uint16_t FIND_ATTR_FOLDER = 0x10;

inline constexpr uint16_t DOS_MAKE_FOLDER = 0x39;
inline constexpr uint16_t DOS_CHANGE_FOLDER = 0x3B;

int LfnSupported();
int FindEntry(const char* path);
// The attributes of the entry `path` names, taken as it stands ('*' and '?'
// are characters of the name, not a pattern); -1 when there is none.
int EntryAttributes(const char* path);
int PathService(const char* path, uint16_t function);
int MakeFolder(const char* path);
int ChangeFolder(const char* path);
int EnterFolder(const char* path);
uint16_t RemoveFile(const char* path);
// Sets the DOS attributes of `path` (0 clears them: a file becomes writable, a
// folder one its owner can enter); 0 or the DOS error code.
uint16_t SetAttributes(const char* path, uint16_t attributes);
uint16_t RemoveFolder(char* path);
// Renames a file within its folder, over a file of the new name (56h); 0 or
// a DOS error.
uint16_t RenameFile(const char* from, const char* to);
uint16_t FindFirst(const char* pattern, uint16_t attributes, FindBlock* block);
uint16_t FindNext(FindBlock* block);
void FullPathName(char* destination, const char* source, int form);  // 1 short, 2 long
void ToShortPath(char* destination, const char* source);
void ToLongPath(char* destination, const char* source);
