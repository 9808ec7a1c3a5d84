// KERNEL memory: global and local blocks.  The host services may refuse an
// allocation (tests do, since start-up and the decoder's tables must survive
// failures).
#pragma once

#include "platform/types.h"

namespace plat {

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(UINT flags, DWORD size);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// The handle of the block that `pointer` was locked from; 0 when none.
HGLOBAL GlobalHandle(const void* pointer);
HGLOBAL GlobalFree(HGLOBAL block);

// Local blocks are fixed: the result is the block's address, nullptr on failure.
void* LocalAlloc(UINT flags, UINT size);
void* LocalFree(void* block);

// Blocks allocated and not yet freed, for leak checks in tests.
int LiveBlocks();

}  // namespace plat
