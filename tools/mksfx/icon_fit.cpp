// Icon images are decoded with the stub's own BMP reader (and libpng), so an
// image the stub would not show is never chosen; images larger than the
// dialog's 32x32 are scaled down, since the stub draws an icon at its size.
#include "icon_fit.h"

#ifndef MKSFX_ZLIB_ONLY
#include <png.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "deflate_codec.h"
#include "platform/own_windows/shell/shell_icon_image.h"
#include "state/sfx_record.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// An icon file is a 6-byte header with the image count at offset 4, then one 16-byte entry per
// image, then the image data. ReadImages walks this layout and IconFile writes it with a single
// entry.
constexpr size_t kDirSize = 6;
constexpr size_t kEntrySize = 16;
constexpr int kDialogSide = 32;
constexpr size_t kBmpHeaderSize = 40;

// One candidate picture. side and bits serve only to rank it, bytes lets it be stored untouched,
// and pixels is what the scaled or re-encoded forms are made from. The size in pixels is the
// decoded one and may differ from side.
struct Image {
  int side = 0;  // as the directory states it
  int bits = 0;
  Bytes bytes;  // as stored in the file
  plat::gdi::IconImage pixels;
};

bool IsPng(const Bytes& b) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return b.size() >= 8 && std::equal(kSignature, kSignature + 8, b.begin());
}

#ifdef MKSFX_ZLIB_ONLY
// Built without libpng: PNG images are neither read nor written.
constexpr bool kHavePng = false;

// An empty result makes ReadImages pass over the PNG images inside an icon file, while its BMP
// images still count.
std::optional<plat::gdi::IconImage> DecodePng(const Bytes&) {
  return std::nullopt;
}

// Forms takes an empty result as "no such form", so this build offers the original image and the
// bitmap only.
std::optional<Bytes> EncodePng(const plat::gdi::IconImage&) {
  return std::nullopt;
}
#else
constexpr bool kHavePng = true;

std::optional<plat::gdi::IconImage> DecodePng(const Bytes& b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) return std::nullopt;
  // The bound keeps the pixel buffer at 64 MiB or less (4096 x 4096 x 4 bytes), and it is tested
  // before the buffer is allocated.
  if (image.width < 1 || image.width > 4096 || image.height < 1 || image.height > 4096) {
    // The begin call leaves state in image that must be released when the read is given up here.
    // The finish call below releases it by itself, also when it fails.
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_BGRA;
  Bytes bgra(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr)) return std::nullopt;
  plat::gdi::IconImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.argb.resize(bgra.size() / 4);
  // The bytes B, G, R, A read as a little-endian number give 0xAARRGGBB: 10 20 30 FF becomes
  // 0xFF302010.
  for (size_t i = 0; i < out.argb.size(); ++i) out.argb[i] = GetLe32(&bgra[i * 4]);
  return out;
}
#endif

// The signature alone picks the decoder; whatever does not start as a PNG is tried as a BMP icon
// image.
std::optional<plat::gdi::IconImage> Decode(const Bytes& b) {
  if (IsPng(b)) return DecodePng(b);
  plat::gdi::IconImage out;
  if (!plat::shell::DecodeBmpIconImage(b.data(), b.size(), &out)) return std::nullopt;
  return out;
}

// The images of an icon file, or the one image of a PNG file.
std::vector<Image> ReadImages(const Bytes& f, const std::string& file) {
  std::vector<Image> images;
  if (IsPng(f)) {
    auto pixels = DecodePng(f);
    // Tested before the general failure, because in a build without libpng pixels is empty for
    // every PNG and the message should name the build, not the file.
    if (!kHavePng) {
      Fail(file, "is a PNG image, and this mksfx is built without libpng: give an .ico file");
    }
    if (!pixels) Fail(file, "is a PNG image that libpng cannot read");
    // A bare PNG has no directory entry, so its rank comes from its longer side and a depth of 32.
    images.push_back({std::max(pixels->width, pixels->height), 32, f, *pixels});
    return images;
  }
  // The loop checks where the image data lies, but not that the directory entries themselves lie
  // in f, so it relies on this check coming first.
  CheckIconFile(f, file);
  for (size_t i = 0; i < GetLe16(&f[4]); ++i) {
    const uint8_t* e = &f[kDirSize + i * kEntrySize];
    size_t bytes = GetLe32(e + 8), offset = GetLe32(e + 12);
    // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a file of 1000 bytes, offset 900 with 200 bytes fails because only 100
    // remain.
    if (offset > f.size() || bytes > f.size() - offset || bytes == 0) {
      Fail(file, "image " + std::to_string(i + 1) + " of the icon lies outside the file");
    }
    // A width or height byte of 0 stands for 256, which a byte cannot hold.
    Image image{
        std::max(e[0] ? e[0] : 256, e[1] ? e[1] : 256),
        GetLe16(e + 6),
        Bytes(f.begin() + static_cast<long>(offset), f.begin() + static_cast<long>(offset + bytes)),
        {}};
    auto pixels = Decode(image.bytes);
    // An image that cannot be decoded is dropped without a word, whereas one outside the file
    // fails the whole icon.
    if (pixels) {
      image.pixels = std::move(*pixels);
      images.push_back(std::move(image));
    }
  }
  if (images.empty()) Fail(file, "holds no image the stub can show (BMP or PNG icon images)");
  return images;
}

// The stub's order: nearest to 32x32, larger before smaller, then deeper.
void SortAsTheStub(std::vector<Image>& images) {
  // Sides 16, 24, 32 and 48 are 16, 8, 0 and 16 away from 32, so they come out as 32, 24, 48, 16.
  // The sort is stable: images equal in side and depth keep the file's order.
  std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) {
    int da = std::abs(a.side - kDialogSide), db = std::abs(b.side - kDialogSide);
    if (da != db) return da < db;
    if (a.side != b.side) return a.side > b.side;
    return a.bits > b.bits;
  });
}

// Area average in premultiplied alpha, down to side x side.
plat::gdi::IconImage ScaleDown(const plat::gdi::IconImage& in, int side) {
  plat::gdi::IconImage out;
  out.width = out.height = side;
  out.argb.resize(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Each output pixel averages a box of source pixels. From 48 to 32, x = 0 covers column 0
      // and x = 1 covers columns 1 and 2. The max keeps a box at least one pixel wide where that
      // axis is shorter than side, as in a 64x16 image, whose rows are then repeated.
      int x0 = x * in.width / side, x1 = std::max(x0 + 1, (x + 1) * in.width / side);
      int y0 = y * in.height / side, y1 = std::max(y0 + 1, (y + 1) * in.height / side);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          uint32_t p = in.argb[static_cast<size_t>(sy) * in.width + sx];
          uint32_t a = p >> 24;
          sum[0] += a;
          for (int c = 0; c < 3; ++c) sum[c + 1] += ((p >> (16 - 8 * c)) & 0xFF) * a;
        }
      }
      uint64_t n = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
      uint32_t a = static_cast<uint32_t>(sum[0] / n);
      uint32_t p = a << 24;
      for (int c = 0; c < 3; ++c) {
        // Colour is divided by the summed alpha, not by the pixel count, so transparent pixels do
        // not darken an edge: one opaque red and one transparent pixel give alpha 127 and red
        // still 255. A wholly transparent box has no alpha to divide by and becomes 0.
        uint32_t v = sum[0] ? static_cast<uint32_t>(sum[c + 1] / sum[0]) : 0;
        p |= v << (16 - 8 * c);
      }
      out.argb[static_cast<size_t>(y) * side + x] = p;
    }
  }
  return out;
}

Bytes IconFile(const Bytes& image, int width, int height, int bits) {
  Bytes f;
  AppendLe16(f, 0);
  AppendLe16(f, 1);
  AppendLe16(f, 1);
  f.push_back(static_cast<uint8_t>(width >= 256 ? 0 : width));
  f.push_back(static_cast<uint8_t>(height >= 256 ? 0 : height));
  f.push_back(0);  // colour count: 0 for 256 and more
  f.push_back(0);
  AppendLe16(f, 1);
  AppendLe16(f, static_cast<uint16_t>(bits));
  AppendLe32(f, static_cast<uint32_t>(image.size()));
  // The one image follows the header and its entry directly, at offset 22.
  AppendLe32(f, static_cast<uint32_t>(kDirSize + kEntrySize));
  AppendBytes(f, image.data(), image.size());
  return f;
}

#ifndef MKSFX_ZLIB_ONLY
std::optional<Bytes> EncodePng(const plat::gdi::IconImage& px) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(px.width);
  image.height = static_cast<png_uint_32>(px.height);
  image.format = PNG_FORMAT_BGRA;
  Bytes bgra;
  // The reverse of DecodePng: each value goes out as B, G, R, A, the order PNG_FORMAT_BGRA names.
  for (uint32_t p : px.argb) AppendLe32(bgra, p);
  png_alloc_size_t size = 0;
  // Without a buffer libpng only works out the size needed; the second call writes into a buffer
  // of that size and sets size to the bytes really used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr)) {
    return std::nullopt;
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr)) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}
#endif

// An 8-bit bitmap with its AND mask, for an image of at most 256 colours
// whose pixels are either opaque or transparent.
std::optional<Bytes> EncodeBmp8(const plat::gdi::IconImage& px) {
  std::map<uint32_t, uint8_t> palette;
  for (uint32_t p : px.argb) {
    uint32_t alpha = p >> 24;
    if (alpha != 0 && alpha != 255) return std::nullopt;
    // Only opaque pixels take a palette place; the colour under a transparent pixel is ignored. A
    // 257th colour gives up this form.
    if (alpha == 255 && !palette.count(p & 0xFFFFFF)) {
      if (palette.size() == 256) return std::nullopt;
      palette.emplace(p & 0xFFFFFF, 0);
    }
  }
  // Numbers follow the map's colour order, so equal pixels give equal bytes. With 256 colours the
  // last one gets 255, and index wraps only after that.
  uint8_t index = 0;
  for (auto& [color, i] : palette) i = index++;
  // Rows of both masks are padded to 4 bytes: at width 17 a colour row takes 20 bytes and a mask
  // row 4.
  size_t xor_row = (static_cast<size_t>(px.width) + 3) / 4 * 4;
  size_t and_row = (static_cast<size_t>(px.width) + 31) / 32 * 4;
  Bytes b;
  AppendLe32(b, kBmpHeaderSize);
  AppendLe32(b, static_cast<uint32_t>(px.width));
  // An icon's bitmap header counts the colour rows and the mask rows together, so 32 rows are
  // stated as 64.
  AppendLe32(b, static_cast<uint32_t>(px.height * 2));
  AppendLe16(b, 1);
  AppendLe16(b, 8);
  for (int i = 0; i < 6; ++i) AppendLe32(b, 0);  // no compression, sizes, colours all used
  // With the colours-used field 0, an 8-bit bitmap has a full table of 256 entries, however few
  // are filled; the pixels therefore start at 40 + 1024 = 1064.
  for (int i = 0; i < 256; ++i) AppendLe32(b, 0);
  for (auto& [color, i] : palette) PutLe32(&b[kBmpHeaderSize + 4 * i], color);
  Bytes xors(xor_row * px.height), ands(and_row * px.height);
  for (int y = 0; y < px.height; ++y) {
    size_t row = static_cast<size_t>(px.height - 1 - y);  // bottom row first
    for (int x = 0; x < px.width; ++x) {
      uint32_t p = px.argb[static_cast<size_t>(y) * px.width + x];
      if (p >> 24) {
        xors[row * xor_row + x] = palette[p & 0xFFFFFF];
      } else {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
        ands[row * and_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  AppendBytes(b, xors.data(), xors.size());
  AppendBytes(b, ands.data(), ands.size());
  return b;
}

// A 32-bit bitmap with alpha, and its AND mask set where a pixel is clear.
Bytes EncodeBmp32(const plat::gdi::IconImage& px) {
  size_t and_row = (static_cast<size_t>(px.width) + 31) / 32 * 4;
  Bytes b;
  AppendLe32(b, kBmpHeaderSize);
  AppendLe32(b, static_cast<uint32_t>(px.width));
  AppendLe32(b, static_cast<uint32_t>(px.height * 2));
  AppendLe16(b, 1);
  AppendLe16(b, 32);
  for (int i = 0; i < 6; ++i) AppendLe32(b, 0);
  Bytes ands(and_row * px.height);
  for (int row = px.height - 1; row >= 0; --row) {  // bottom row first
    for (int x = 0; x < px.width; ++x) {
      uint32_t p = px.argb[static_cast<size_t>(row) * px.width + x];
      AppendLe32(b, p);
      if ((p >> 24) == 0) {
        ands[static_cast<size_t>(px.height - 1 - row) * and_row + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  AppendBytes(b, ands.data(), ands.size());
  return b;
}

// For a host without a PNG reader: pixels opaque or transparent (alpha
// halved), colours on a fixed 252-colour cube, so that a 256-colour bitmap
// holds the image.
plat::gdi::IconImage ReducedTo256(const plat::gdi::IconImage& in) {
  constexpr uint32_t kLevels[3] = {6, 7, 6};  // red, green, blue
  plat::gdi::IconImage out = in;
  for (uint32_t& p : out.argb) {
    if ((p >> 24) < 128) {
      p = 0;
      continue;
    }
    uint32_t reduced = 0xFF000000;
    for (int c = 0; c < 3; ++c) {
      uint32_t v = (p >> (16 - 8 * c)) & 0xFF, top = kLevels[c] - 1;
      uint32_t level = (v * top + 127) / 255;
      reduced |= (level * 255 / top) << (16 - 8 * c);
    }
    p = reduced;
  }
  return out;
}

struct Form {
  Bytes icon;
  bool reduced = false;  // its colours or transparency reduced to fit the host
};

// The icon files one image can be stored as.  The Windows stub reads BMP
// images only: for it no PNG form, and an image that a 256-colour bitmap
// cannot hold is reduced to one.
std::vector<Form> Forms(const Image& image, bool windows_stub) {
  std::vector<Form> forms;
  const plat::gdi::IconImage* px = &image.pixels;
  plat::gdi::IconImage scaled;
  if (std::max(px->width, px->height) > kDialogSide) {
    scaled = ScaleDown(*px, kDialogSide);
    px = &scaled;
  } else if (!windows_stub || !IsPng(image.bytes)) {
    forms.push_back({IconFile(image.bytes, px->width, px->height, image.bits)});
  }
  if (!windows_stub) {
    if (auto png = EncodePng(*px)) forms.push_back({IconFile(*png, px->width, px->height, 32)});
  }
  if (auto bmp = EncodeBmp8(*px)) {
    forms.push_back({IconFile(*bmp, px->width, px->height, 8)});
  } else if (windows_stub) {
    if (auto reduced = EncodeBmp8(ReducedTo256(*px))) {
      forms.push_back({IconFile(*reduced, px->width, px->height, 8), true});
    }
  }
  return forms;
}

// The compressed block size with this icon, or none when a limit is passed.
std::optional<size_t> BlockSize(ConfigTexts texts, const Bytes& icon) {
  texts.has_icon = true;
  texts.icon = icon;
  // The block is really built, since its compressed size cannot be told beforehand. texts is a
  // copy, so trying a form leaves the caller's settings alone, and a ToolError counts as "does not
  // fit".
  try {
    return BuildConfigBlock(texts, "").size();
  } catch (const ToolError&) {
    return std::nullopt;
  }
}

std::string Describe(const Image& image) {
  return std::to_string(image.pixels.width) + "x" + std::to_string(image.pixels.height) + " image";
}

// An icon file of two images, each given as one image's icon file.
Bytes TwoImageIconFile(const Bytes& first, const Bytes& second) {
  Bytes f;
  AppendLe16(f, 0);
  AppendLe16(f, 1);
  AppendLe16(f, 2);
  size_t offset = kDirSize + 2 * kEntrySize;
  for (const Bytes* one : {&first, &second}) {
    Bytes entry(one->begin() + kDirSize, one->begin() + kDirSize + kEntrySize);
    PutLe32(&entry[12], static_cast<uint32_t>(offset));
    AppendBytes(f, entry.data(), entry.size());
    offset += GetLe32(&entry[8]);
  }
  for (const Bytes* one : {&first, &second}) {
    AppendBytes(f, one->data() + kDirSize + kEntrySize, one->size() - kDirSize - kEntrySize);
  }
  return f;
}

}  // namespace

Bytes LargerIconFile(const Bytes& file_bytes, const std::string& file, const ConfigTexts& texts,
                     bool windows_stub) {
  if (!texts.has_icon || texts.icon.size() < kDirSize + kEntrySize) return {};
  std::vector<Image> images = ReadImages(file_bytes, file);
  // The largest, then the deepest.
  std::stable_sort(images.begin(), images.end(), [](const Image& a, const Image& b) {
    int sa = std::max(a.pixels.width, a.pixels.height);
    int sb = std::max(b.pixels.width, b.pixels.height);
    return sa != sb ? sa > sb : a.bits > b.bits;
  });
  const Image& large = images.front();
  const int small_side =
      std::max(texts.icon[6] ? texts.icon[6] : 256, texts.icon[7] ? texts.icon[7] : 256);
  if (std::max(large.pixels.width, large.pixels.height) <= small_side) return {};
  if (large.pixels.width > plat::shell::kMaxIconSide ||
      large.pixels.height > plat::shell::kMaxIconSide) {
    return {};
  }
  Bytes image = windows_stub && IsPng(large.bytes) ? EncodeBmp32(large.pixels) : large.bytes;
  Bytes icon =
      TwoImageIconFile(texts.icon, IconFile(image, large.pixels.width, large.pixels.height,
                                            windows_stub && IsPng(large.bytes) ? 32 : large.bits));
  if (icon.size() > LARGE_ICON_MAX) {
    Note(file, "warning: the " + Describe(large) +
                   " is too large to carry beside the dialog's icon; displays at a higher "
                   "scale draw the " +
                   std::to_string(small_side) + "x" + std::to_string(small_side) + " image larger");
    return {};
  }
  return icon;
}

void FitIcon(const Bytes& file_bytes, const std::string& file, ConfigTexts& texts,
             bool windows_stub) {
  std::vector<Image> images = ReadImages(file_bytes, file);
  SortAsTheStub(images);
  ConfigTexts without = texts;
  without.has_icon = false;
  size_t texts_size = ConfigBlockContent(without, file).size();
  for (const Image& image : images) {
    std::optional<Form> best;
    size_t best_size = 0;
    for (Form& form : Forms(image, windows_stub)) {
      std::optional<size_t> size = BlockSize(texts, form.icon);
      if (!size) continue;
      // A reduced form only when none keeps the image as it is.
      bool better = !best || (best->reduced && !form.reduced) ||
                    (best->reduced == form.reduced && *size < best_size);
      if (better) {
        best = std::move(form);
        best_size = *size;
      }
    }
    if (!best) continue;
    if (&image != &images.front()) {
      Note(file, "warning: the " + Describe(images.front()) +
                     " does not fit the configuration block; the " + Describe(image) +
                     " is stored instead");
    }
    if (best->reduced) {
      Note(file,
           "warning: the Windows stub shows icons from bitmaps only (it reads no PNG "
           "images), and no bitmap of the " +
               Describe(image) +
               "'s own colours fits: it is stored in 252 colours, each pixel opaque or "
               "transparent");
    }
    texts.has_icon = true;
    texts.icon = std::move(best->icon);
    return;
  }
  if (windows_stub) {
    Fail(file,
         "no image of the icon fits the configuration block as a bitmap, and the Windows "
         "stub shows no PNG images: an icon with a 32x32 image in 256 colours or fewer, "
         "with each pixel opaque or transparent, fits");
  }
  size_t room = std::min(CONFIG_MAX_INFLATED - texts_size,
                         CONFIG_MAX_COMPRESSED - BuildConfigBlock(without, file).size()) -
                kDirSize - kEntrySize - 8;
  Fail(file, "no image of the icon fits the configuration block, whose limits are " +
                 std::to_string(CONFIG_MAX_COMPRESSED) + " bytes compressed and " +
                 std::to_string(CONFIG_MAX_INFLATED) + " inflated (the texts take " +
                 std::to_string(texts_size) +
                 " of them): an icon with a 32x32 image in 256 "
                 "colours or fewer, with each pixel opaque or transparent, fits; so does one "
                 "whose 32x32 PNG image is at most about " +
                 std::to_string(room) + " bytes");
}

}  // namespace mksfx
