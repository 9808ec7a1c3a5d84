// The platform's global and local blocks: handles, zero fill, the fault hook.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/test_host.h"

namespace {

// Exercises the allocator's global and local blocks through their handles and addresses. SetUp
// turns the failure hook off and notes how many blocks are live; TearDown turns it off again and
// expects the same number. A test must therefore free all it allocates, or it fails at the end
// even if its own checks pass.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetAllocFailure(-1);
    live_ = plat::LiveBlocks();
  }
  void TearDown() override {
    plat::SetAllocFailure(-1);
    EXPECT_EQ(plat::LiveBlocks(), live_);
  }
  int live_ = 0;
};

TEST_F(MemoryTest, GlobalBlockRoundTrip) {
  // 70000 bytes is more than a 16-bit size can express, so a size cut to 16 bits would show.
  plat::HGLOBAL handle = plat::GlobalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT, 70000);
  ASSERT_NE(handle, 0);
  auto* bytes = static_cast<uint8_t*>(plat::GlobalLock(handle));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + 70000, [](uint8_t b) { return b == 0; }));
  bytes[69999] = 1;  // the whole size is usable
  EXPECT_EQ(plat::GlobalHandle(bytes), handle);
  // An address inside the block leads back to its handle, not just the first byte.
  EXPECT_EQ(plat::GlobalHandle(bytes + 500), handle);
  EXPECT_EQ(plat::GlobalHandle(bytes + 70000), 0) << "one past the end is not the block";
  EXPECT_EQ(plat::LiveBlocks(), live_ + 1);
  EXPECT_EQ(plat::GlobalUnlock(handle), 0);
  EXPECT_EQ(plat::GlobalFree(handle), 0);
  EXPECT_EQ(plat::GlobalFree(handle), handle) << "a freed handle is refused";
  EXPECT_EQ(plat::GlobalLock(handle), nullptr);
}

TEST_F(MemoryTest, BlocksWithoutZeroInitAreNotZero) {
  auto* bytes = static_cast<uint8_t*>(plat::LocalAlloc(plat::LMEM_FIXED, 64));
  ASSERT_NE(bytes, nullptr);
  EXPECT_FALSE(std::all_of(bytes, bytes + 64, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(plat::LocalFree(bytes), nullptr);
  auto* zeroed = static_cast<uint8_t*>(plat::LocalAlloc(plat::LMEM_ZEROINIT, 64));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 64, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(plat::LocalFree(zeroed), nullptr);
  // An address the allocator never gave out is handed back, which is how LocalFree reports
  // refusal.
  int not_ours = 0;
  EXPECT_EQ(plat::LocalFree(&not_ours), &not_ours);
}

TEST_F(MemoryTest, FailureHookCountsGlobalAndLocal) {
  // Two more allocations may succeed, counted across both kinds: one global and one local use them
  // up, then one of each fails until -1 lifts the limit.
  plat::SetAllocFailure(2);
  plat::HGLOBAL first = plat::GlobalAlloc(plat::GMEM_FIXED, 10);
  void* second = plat::LocalAlloc(plat::LMEM_FIXED, 10);
  EXPECT_NE(first, 0);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(plat::GlobalAlloc(plat::GMEM_FIXED, 10), 0);
  EXPECT_EQ(plat::LocalAlloc(plat::LMEM_FIXED, 10), nullptr);
  plat::SetAllocFailure(-1);
  void* third = plat::LocalAlloc(plat::LMEM_FIXED, 10);
  EXPECT_NE(third, nullptr);
  plat::GlobalFree(first);
  plat::LocalFree(second);
  plat::LocalFree(third);
}

TEST_F(MemoryTest, HandlesAreReusedAndDistinct) {
  plat::HGLOBAL a = plat::GlobalAlloc(0, 1);
  plat::HGLOBAL b = plat::GlobalAlloc(0, 1);
  EXPECT_NE(a, b);
  plat::GlobalFree(a);
  // Block a is already free, so c may get its old handle; it must differ only from b, which is
  // still live.
  plat::HGLOBAL c = plat::GlobalAlloc(0, 0);  // an empty block is still a block
  EXPECT_NE(c, 0);
  EXPECT_NE(c, b);
  EXPECT_NE(plat::GlobalLock(c), plat::GlobalLock(b));
  plat::GlobalFree(b);
  plat::GlobalFree(c);
}

}  // namespace
