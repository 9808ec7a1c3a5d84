// A 1 GiB entry of zeros through RunExtraction, in memory: the run finishes,
// the file reaches its full size without the test holding it, and the
// progress the Meter is sent is honest all the way: one position per 65,536
// bytes, never falling, never past 100, each the true share of the bytes
// written (bytes_done x 100 passes 32 bits after 43 MB), ending at 100.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/le_bytes.h"
#include "format/zip_format.h"
#include "fuzz/extract/memory_package.h"
#include "platform/testing/dos_memory.h"
#include "platform/user.h"
#include "state/sfx_state.h"
#include "tests/support/zip_builder.h"
#include "tools/rawdeflate/raw_deflate.h"
#include "ui/meter.h"
#include "unzip/walker.h"

namespace {

constexpr uint64_t kEntrySize = uint64_t{1} << 30;
constexpr size_t kChunk = 1 << 20;
constexpr int kMeterId = 201;

// A raw DEFLATE stream of kEntrySize zeros made by zlib: one megabyte of
// zeros ended with a full flush (which makes it stand alone) repeated, then
// an empty final block.
std::string ZerosStream() {
  rawdeflate::Deflater deflater({9, 9});
  std::vector<uint8_t> zeros(kChunk, 0);
  std::string made;
  auto keep = [&](const uint8_t* p, size_t n) { made.append(reinterpret_cast<const char*>(p), n); };
  deflater.Feed(zeros.data(), zeros.size(), Z_FULL_FLUSH, keep);
  const std::string piece = made;
  made.clear();
  deflater.Feed(nullptr, 0, Z_FINISH, keep);
  std::string stream;
  for (uint64_t i = 0; i < kEntrySize / kChunk; ++i) stream += piece;
  return stream + made;
}

uint32_t ZerosCrc() {
  std::vector<uint8_t> zeros(kChunk, 0);
  uLong crc = crc32(0, Z_NULL, 0);
  for (uint64_t i = 0; i < kEntrySize / kChunk; ++i) crc = crc32(crc, zeros.data(), kChunk);
  return static_cast<uint32_t>(crc);
}

// One local entry and the end record: all the walk reads.
std::string ZerosArchive() {
  ziptest::Entry zeros = ziptest::File("zeros.bin", "");
  zeros.payload = ZerosStream();
  zeros.crc = ZerosCrc();
  zeros.size = static_cast<uint32_t>(kEntrySize);
  return ziptest::Build({zeros});
}

struct Step {
  plat::WPARAM percent;
  uint32_t bytes_done;
};
std::vector<Step> steps;

plat::LRESULT RecordMeter(plat::HWND window, plat::UINT message, plat::WPARAM wparam,
                          plat::LPARAM lparam) {
  if (message == MM_SETPOS) steps.push_back({wparam, sfx.bytes_done});
  return plat::DefWindowProc(window, message, wparam, lparam);
}

TEST(LargeEntryProgress, OneGibibyteOfZerosWithHonestProgress) {
  fuzzrun::PrepareStartupState();
  const std::string archive = ZerosArchive();
  ASSERT_LT(archive.size(), 4u << 20);

  plat::WNDCLASS meter_class{};
  meter_class.lpfnWndProc = RecordMeter;
  meter_class.lpszClassName = "ProgressRecorder";
  ASSERT_NE(plat::RegisterClass(&meter_class), 0);
  plat::HWND dialog =
      plat::CreateWindow("ProgressRecorder", "", 0, 0, 0, 200, 100, 0, 0, 0, nullptr);
  ASSERT_NE(dialog, 0);
  plat::HWND meter = plat::CreateWindow("ProgressRecorder", "", plat::WS_CHILD, 0, 0, 100, 10,
                                        dialog, kMeterId, 0, nullptr);
  ASSERT_NE(meter, 0);

  plat::MemoryDosLimits limits;
  limits.file_bytes = 0xFFFFFFFF;
  limits.total_bytes = 0xFFFFFFFF;
  limits.kept_bytes = 4096;  // the rest is counted, not held
  plat::InstallMemoryDos(limits);
  plat::MemoryDosAddFolder("C:\\SFXMEM\\OUT");
  ASSERT_TRUE(
      fuzzrun::OpenMemoryImage(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()));
  plat::PutLe32(sfx_record + SFXREC_STUB_LENGTH, static_cast<uint32_t>(fuzzrun::kImageHead));
  plat::PutLe32(sfx_record + SFXREC_TOTAL_SIZE, static_cast<uint32_t>(kEntrySize));
  std::strcpy(sfx.target_folder, "C:\\SFXMEM\\OUT");
  sfx.dialog_window = dialog;
  sfx.meter_shown = 1;
  sfx.bytes_done = 0;
  sfx.bytes_at_last_meter = 0;
  steps.clear();

  EXPECT_EQ(RunExtraction(), 0);
  fuzzrun::CloseMemoryImage();
  sfx.meter_shown = 0;
  sfx.dialog_window = 0;

  std::string kept;
  ASSERT_TRUE(plat::MemoryDosReadFile("C:\\SFXMEM\\OUT\\zeros.bin", kept));
  EXPECT_EQ(kept, std::string(4096, '\0'));
  bool sized = false;
  for (const plat::MemoryDosEntry& entry : plat::MemoryDosEntries()) {
    if (entry.path == "/SFXMEM/OUT/zeros.bin") sized = entry.size == kEntrySize;
  }
  EXPECT_TRUE(sized);
  plat::ResetMemoryDos();
  plat::DestroyWindow(dialog);
  plat::UnregisterClass("ProgressRecorder", 0);

  ASSERT_EQ(steps.size(), kEntrySize / 65536);
  EXPECT_EQ(sfx.bytes_done, kEntrySize);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(steps[i].bytes_done, (i + 1) * 65536);
    ASSERT_EQ(steps[i].percent, steps[i].bytes_done * uint64_t{100} / kEntrySize);
    if (i > 0) {
      ASSERT_GE(steps[i].percent, steps[i - 1].percent);
    }
  }
  EXPECT_EQ(steps.back().percent, 100u);
}

}  // namespace
