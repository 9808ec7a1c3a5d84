// The reader of the platform's 16-bit in-memory dialog template: a header (style,
// item count, position and size in dialog units, menu, class, caption and, with
// DS_SETFONT, the font) followed by one item record per control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// The one-byte class codes of the predefined control classes.
inline constexpr BYTE kDialogClassButton = 0x80;
inline constexpr BYTE kDialogClassEdit = 0x81;
inline constexpr BYTE kDialogClassStatic = 0x82;
inline constexpr BYTE kDialogClassListBox = 0x83;
inline constexpr BYTE kDialogClassScrollBar = 0x84;
inline constexpr BYTE kDialogClassComboBox = 0x85;
// A text or menu that is a resource number: this byte and a 16-bit number.
inline constexpr BYTE kDialogOrdinalMark = 0xFF;

// Offsets of the fixed fields.
inline constexpr size_t kDlgStyle = 0;      // DWORD
inline constexpr size_t kDlgItemCount = 4;  // BYTE
inline constexpr size_t kDlgX = 5;          // WORD, dialog units, as are the next three
inline constexpr size_t kDlgY = 7;
inline constexpr size_t kDlgWidth = 9;
inline constexpr size_t kDlgHeight = 11;
inline constexpr size_t kDlgFixedSize = 13;  // then menu, class, caption, font

inline constexpr size_t kItemX = 0;
inline constexpr size_t kItemY = 2;
inline constexpr size_t kItemWidth = 4;
inline constexpr size_t kItemHeight = 6;
inline constexpr size_t kItemId = 8;
inline constexpr size_t kItemStyle = 10;      // DWORD
inline constexpr size_t kItemFixedSize = 14;  // then class, text, creation data

// A text field: a string, or a resource number.
struct TemplateText {
  bool is_ordinal = false;
  WORD ordinal = 0;
  std::string text;
};

struct DialogItemTemplate {
  int16_t x = 0, y = 0, width = 0, height = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string class_name;  // the predefined codes given as their names ("BUTTON")
  TemplateText text;
  std::vector<BYTE> create_data;
};

struct DialogTemplate {
  DWORD style = 0;
  int16_t x = 0, y = 0, width = 0, height = 0;
  TemplateText menu;
  std::string class_name;  // empty: the platform's dialog class
  std::string caption;
  bool has_font = false;
  WORD point_size = 0;
  std::string face_name;
  std::vector<DialogItemTemplate> items;
  size_t size = 0;  // bytes the template took
};

// Reads a template from `size` bytes at `data`; false when the bytes end before
// the template does.  Any bytes are safe to give it.
bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate* result);

// The bytes of the block, from `base` on, that a template in it can take.
size_t TemplateBlockExtent(HGLOBAL block, const BYTE* base);

// The class name for a one-byte class code; nullptr for an unknown code.
const char* PredefinedClassName(BYTE code);

}  // namespace plat
