// PNG-compressed icon images, decoded by libpng loaded at run time.  Without
// libpng such images are refused, and the icon file's other images are used.
#include <cstring>

#include "platform/own_windows/gdi/gdi_host_library.h"
#include "platform/own_windows/shell/shell_icon_image.h"
#include "platform/own_windows/shell/shell_png_api.h"

namespace PLAT_WINDOWS_NS::shell {
namespace {

// Decodes a PNG icon image into 0xAARRGGBB pixels through three libpng functions bound at run
// time. DecodePngIconImage takes the function table from Api, checks the signature, has libpng
// read the header, checks the stated size, and only then reads the pixels. Once the begin call has
// been made, every way out frees the libpng image first.
const png::PngApi* Api() {
  static png::PngApi api{};
  // The lookup runs on the first call only, so a missing library or symbol gives null for the rest
  // of the run.
  static bool ok = [] {
    void* lib = OpenHostLibrary("libpng16.so.16");
    return BindHostSymbol(lib, "png_image_begin_read_from_memory",
                          &api.png_image_begin_read_from_memory) &&
           BindHostSymbol(lib, "png_image_finish_read", &api.png_image_finish_read) &&
           BindHostSymbol(lib, "png_image_free", &api.png_image_free);
  }();
  return ok ? &api : nullptr;
}

}  // namespace

bool IsPngImage(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The size is tested first, so a short input is never compared past its end.
  return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

bool DecodePngIconImage(const uint8_t* data, size_t size, gdi::IconImage* out) {
  const png::PngApi* api = Api();
  if (api == nullptr || !IsPngImage(data, size)) return false;
  // libpng needs the struct zeroed, with a null opaque pointer and the version set, before the
  // begin call.
  png::png_image image{};
  image.version = png::PNG_IMAGE_VERSION;
  if (!api->png_image_begin_read_from_memory(&image, data, size)) {
    api->png_image_free(&image);
    return false;
  }
  // The header's size is checked before anything is allocated for it.
  if (image.width < 1 || image.width > kMaxIconSide || image.height < 1 ||
      image.height > kMaxIconSide) {
    api->png_image_free(&image);
    return false;
  }
  image.format = png::PNG_FORMAT_BGRA;
  std::vector<uint8_t> bgra(static_cast<size_t>(image.width) * image.height * 4);
  bool ok = api->png_image_finish_read(&image, nullptr, bgra.data(),
                                       static_cast<int32_t>(image.width * 4), nullptr) != 0;
  api->png_image_free(&image);
  if (!ok) return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->argb.resize(static_cast<size_t>(out->width) * out->height);
  // The bytes 10 20 30 FF (B, G, R, A) become 0xFF302010.
  for (size_t i = 0; i < out->argb.size(); ++i) out->argb[i] = GetLe32(&bgra[i * 4]);
  return true;
}

}  // namespace PLAT_WINDOWS_NS::shell
