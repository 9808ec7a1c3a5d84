// The template reader on the program's own 176-byte dialog and on damaged or
// unusual templates.
#include "platform/own_windows/user/dialog_template.h"

#include <gtest/gtest.h>

#include "user_fixture.h"

namespace {

using namespace plat;
using usertest::MainDialogItems;
using usertest::MainDialogTemplate;

// Reads the whole template and checks it field by field. The controls are compared with
// MainDialogItems(), the table the fixture describes them with, so template and expectation cannot
// drift apart unnoticed.
TEST(DialogTemplate, ReadsTheProgramsDialogField_by_field) {
  std::vector<uint8_t> bytes = MainDialogTemplate();
  ASSERT_EQ(bytes.size(), 176u);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(bytes.data(), bytes.size(), &t));
  EXPECT_EQ(t.size, 176u);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ(t.x, 90);
  EXPECT_EQ(t.y, 132);
  EXPECT_EQ(t.width, 271);
  EXPECT_EQ(t.height, 70);
  EXPECT_FALSE(t.menu.is_ordinal);
  EXPECT_EQ(t.menu.text, "");
  EXPECT_EQ(t.class_name, "");
  EXPECT_EQ(t.caption, "");
  EXPECT_TRUE(t.has_font);
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.face_name, "MS Sans Serif");
  auto specs = MainDialogItems();
  ASSERT_EQ(t.items.size(), specs.size());
  // A spec may hold only a class code, which the reader must turn into a name, so the expected
  // names are spelled out here in template order.
  const char* classes[] = {"BUTTON", "BUTTON", "BUTTON", "STATIC", "STATIC", "STATIC", "meter"};
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(i);
    const DialogItemTemplate& item = t.items[i];
    EXPECT_EQ(item.x, specs[i].x);
    EXPECT_EQ(item.y, specs[i].y);
    EXPECT_EQ(item.width, specs[i].w);
    EXPECT_EQ(item.height, specs[i].h);
    EXPECT_EQ(item.id, specs[i].id);
    EXPECT_EQ(item.style, specs[i].style);
    EXPECT_EQ(item.class_name, classes[i]);
    EXPECT_EQ(item.text.is_ordinal, specs[i].icon_ordinal);
    // Compared for plain texts too: a control without an ordinal must still give the value in its
    // spec.
    EXPECT_EQ(item.text.ordinal, specs[i].ordinal);
    EXPECT_EQ(item.text.text, specs[i].text);
    EXPECT_TRUE(item.create_data.empty());
  }
}

TEST(DialogTemplate, TheZeroFilledBlockAroundItDoesNotChangeTheRead) {
  std::vector<uint8_t> block = MainDialogTemplate();
  block.resize(1024, 0);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(block.data(), block.size(), &t));
  // The size is what the template itself takes up, not the length passed in: 176 of the 1024
  // bytes.
  EXPECT_EQ(t.size, 176u);
  EXPECT_EQ(t.items.size(), 7u);
}

TEST(DialogTemplate, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = MainDialogTemplate();
  // Runs from 0 to 175 bytes, so the cut falls once inside or just before every field.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer sees any read past them.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    DialogTemplate t;
    EXPECT_FALSE(ParseDialogTemplate(cut.data(), cut.size(), &t)) << n;
  }
}

TEST(DialogTemplate, OrdinalMenuCreationDataAndUnknownClassCodes) {
  usertest::Bytes b;
  // Without the font flag no point size or face name follows the caption, and the first control
  // starts right after "Title".
  b.U32(0x80000000).U8(2).U16(1).U16(2).U16(3).U16(4);  // no DS_SETFONT
  b.U8(0xFF).U16(77);                                   // menu resource 77
  b.Str("MyClass").Str("Title");
  // Class code 0x8F has the form of a predefined class but names none. The last four bytes are a
  // length of 3 and the creation data 1, 2, 3.
  b.U16(1).U16(2).U16(3).U16(4).U16(9).U32(0x50000000).U8(0x8F).Str("x").U8(3).U8(1).U8(2).U8(3);
  b.U16(5).U16(6).U16(7).U16(8).U16(10).U32(0x50000000).U8(0x81).Str("").U8(0);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(b.data().data(), b.data().size(), &t));
  EXPECT_TRUE(t.menu.is_ordinal);
  EXPECT_EQ(t.menu.ordinal, 77);
  EXPECT_EQ(t.class_name, "MyClass");
  EXPECT_EQ(t.caption, "Title");
  EXPECT_FALSE(t.has_font);
  ASSERT_EQ(t.items.size(), 2u);
  EXPECT_EQ(t.items[0].class_name, "");  // no such predefined class
  EXPECT_EQ(t.items[0].create_data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(t.items[1].class_name, "EDIT");
  // Everything was consumed: 13 bytes of header, 3 of menu, 8 and 6 of strings, then controls of
  // 21 and 17 bytes, 68 in all.
  EXPECT_EQ(t.size, b.data().size());
}

TEST(DialogTemplate, CreationDataLongerThanTheBytesIsRefused) {
  usertest::Bytes b;
  b.U32(0).U8(1).U16(0).U16(0).U16(0).U16(0).U8(0).U8(0).U8(0);
  // The control announces 200 bytes of creation data, but a single byte follows.
  b.U16(0).U16(0).U16(0).U16(0).U16(1).U32(0).U8(0x80).Str("a").U8(200).U8(1);
  DialogTemplate t;
  EXPECT_FALSE(ParseDialogTemplate(b.data().data(), b.data().size(), &t));
}

}  // namespace
