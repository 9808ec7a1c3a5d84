// KERNEL memory over the host's heap.  Global blocks live in a handle table so
// that GlobalHandle can map a locked pointer back to its handle; local blocks
// are plain fixed blocks.  Blocks that were not asked to be zero-filled get a
// fill pattern, so that code relying on zeros it never asked for shows up.
#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/host_services.h"

namespace plat {
namespace {

constexpr unsigned char kUnsetFill = 0xA5;

struct GlobalBlock {
  unsigned char* base = nullptr;  // nullptr: the slot is free
  DWORD size = 0;
  int locks = 0;
};

// Slot i holds the block with handle i + 1, so that handle 0 stays "none".
std::vector<GlobalBlock>& GlobalTable() {
  static std::vector<GlobalBlock> table;
  return table;
}

std::unordered_map<void*, UINT>& LocalTable() {
  static std::unordered_map<void*, UINT> table;
  return table;
}

int live_blocks = 0;

// The host services may refuse an allocation (tests of memory failures).
bool AllocationAllowed() {
  return Host().allocation_allowed();
}

unsigned char* NewBytes(size_t size, bool zero) {
  // A request for 0 bytes still yields a distinct block, as the platform's do.
  size_t real = size == 0 ? 1 : size;
  auto* bytes = static_cast<unsigned char*>(std::malloc(real));
  if (bytes != nullptr) std::memset(bytes, zero ? 0 : kUnsetFill, real);
  return bytes;
}

GlobalBlock* FindGlobal(HGLOBAL block) {
  auto& table = GlobalTable();
  if (block == 0 || block > table.size()) return nullptr;
  GlobalBlock& entry = table[block - 1];
  return entry.base != nullptr ? &entry : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
  if (!AllocationAllowed()) return 0;
  auto& table = GlobalTable();
  size_t slot = 0;
  while (slot < table.size() && table[slot].base != nullptr) ++slot;
  if (slot >= 0xFFFF) return 0;  // handles are 16-bit
  unsigned char* bytes = NewBytes(size, (flags & GMEM_ZEROINIT) != 0);
  if (bytes == nullptr) return 0;
  if (slot == table.size()) table.emplace_back();
  table[slot] = GlobalBlock{bytes, size, 0};
  ++live_blocks;
  return static_cast<HGLOBAL>(slot + 1);
}

void* GlobalLock(HGLOBAL block) {
  GlobalBlock* entry = FindGlobal(block);
  if (entry == nullptr) return nullptr;
  ++entry->locks;
  return entry->base;
}

BOOL GlobalUnlock(HGLOBAL block) {
  GlobalBlock* entry = FindGlobal(block);
  if (entry == nullptr || entry->locks == 0) return 0;
  --entry->locks;
  return entry->locks != 0;  // nonzero: still locked
}

HGLOBAL GlobalHandle(const void* pointer) {
  if (pointer == nullptr) return 0;
  const auto* byte = static_cast<const unsigned char*>(pointer);
  auto& table = GlobalTable();
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const GlobalBlock& entry = table[slot];
    if (entry.base == nullptr) continue;
    // Any address inside the block names it, as any offset in a segment does.
    size_t span = entry.size == 0 ? 1 : entry.size;
    if (byte >= entry.base && byte < entry.base + span) return static_cast<HGLOBAL>(slot + 1);
  }
  return 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  GlobalBlock* entry = FindGlobal(block);
  if (entry == nullptr) return block;  // failure gives the handle back
  std::free(entry->base);
  *entry = GlobalBlock{};
  --live_blocks;
  return 0;
}

void* LocalAlloc(UINT flags, UINT size) {
  if (!AllocationAllowed()) return nullptr;
  unsigned char* bytes = NewBytes(size, (flags & LMEM_ZEROINIT) != 0);
  if (bytes == nullptr) return nullptr;
  LocalTable()[bytes] = size;
  ++live_blocks;
  return bytes;
}

void* LocalFree(void* block) {
  auto& table = LocalTable();
  auto found = table.find(block);
  if (found == table.end()) return block;  // not ours: failure gives it back
  table.erase(found);
  std::free(block);
  --live_blocks;
  return nullptr;
}

int LiveBlocks() {
  return live_blocks;
}

}  // namespace plat
