// The GDI's table of objects behind the 16-bit handles.
#include "platform/own_windows/gdi/gdi_objects.h"

namespace PLAT_WINDOWS_NS::gdi {
namespace {

// Index i of the table holds handle kFirstHandle + i.
std::vector<Object>& Table() {
  static std::vector<Object> table;
  return table;
}

}  // namespace

// Freed slots are used again before the table grows, so a handle kept after its object was removed
// can come to name a newer one.
uint16_t AddObject(Object object) {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].kind == ObjectKind::kFree) {
      table[i] = std::move(object);
      return static_cast<uint16_t>(kFirstHandle + i);
    }
  }
  // At most 65279 entries fit, which makes 0xFFFE the last handle; 0 tells the caller that the
  // table is full.
  if (table.size() >= 0xFFFF - kFirstHandle) return 0;
  table.push_back(std::move(object));
  return static_cast<uint16_t>(kFirstHandle + table.size() - 1);
}

// The pointer leads into the vector, so an AddObject that grows the table invalidates it.
Object* FindObject(uint16_t handle, ObjectKind kind) {
  auto& table = Table();
  if (handle < kFirstHandle) return nullptr;
  size_t i = handle - kFirstHandle;
  if (i >= table.size() || table[i].kind != kind) return nullptr;
  return &table[i];
}

bool RemoveObject(uint16_t handle, ObjectKind kind) {
  Object* o = FindObject(handle, kind);
  if (o == nullptr) return false;
  // Overwriting with an empty Object releases what the slot owned and marks it free; the slot
  // itself stays, because erasing it would shift every later handle.
  if (!o->stock) *o = Object{};
  return true;
}

int LiveObjects() {
  int n = 0;
  for (const auto& o : Table()) n += o.kind != ObjectKind::kFree && !o.stock;
  return n;
}

// The context has its own allocation, so this pointer survives table growth and ends with the DC's
// removal.
DeviceContext* FindDC(HDC dc) {
  Object* o = FindObject(dc, ObjectKind::kDC);
  return o ? o->dc.get() : nullptr;
}

FontObject* FindFont(HFONT font) {
  Object* o = FindObject(font, ObjectKind::kFont);
  return o ? o->font.get() : nullptr;
}

IconImage* FindIcon(HICON icon) {
  Object* o = FindObject(icon, ObjectKind::kIcon);
  return o ? o->icon.get() : nullptr;
}

}  // namespace PLAT_WINDOWS_NS::gdi
