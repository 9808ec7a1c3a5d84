// Entry 45, MainDialog's template, read field by field in the 16-bit
// in-memory format and compared with the dialog's table of controls.
#include <string>

#include "platform/types.h"
#include "startup_fixture.h"
#include "trap/message_table.h"

namespace {

// Reads the template's fields in order and remembers how far it got.
class TemplateReader {
 public:
  // Both pointers start at the template's first byte. Reads move p_ while start_ stays, so
  // Consumed is their difference. The calls must follow the order of the fields.
  explicit TemplateReader(const uint8_t* bytes) : p_(bytes), start_(bytes) {}
  uint8_t Byte() { return *p_++; }
  // Fields follow each other without padding, so after a string of odd size a word may lie at an
  // odd address; it is read from its bytes, low byte first.
  uint16_t Word() {
    uint16_t v = plat::GetLe16(p_);
    p_ += 2;
    return v;
  }
  uint32_t Long() {
    uint32_t v = plat::GetLe32(p_);
    p_ += 4;
    return v;
  }
  // Steps over the NUL too: "&Setup" has 6 characters and moves the reader by 7.
  std::string String() {
    std::string s(reinterpret_cast<const char*>(p_));
    p_ += s.size() + 1;
    return s;
  }
  size_t Consumed() const { return static_cast<size_t>(p_ - start_); }
  // Looks without moving, so the test can tell a class code from a class name before choosing how
  // to read it.
  uint8_t Peek() const { return *p_; }

 private:
  const uint8_t* p_;
  const uint8_t* start_;
};

// Two fields choose how a row is read: class_code 0 means class_name is used, and a null text
// means resource is used.
struct ControlRow {
  uint16_t id;
  uint8_t class_code;      // 0x80 BUTTON, 0x82 STATIC; 0 for a class name
  const char* class_name;  // when class_code is 0
  const char* text;        // nullptr: the resource number below
  uint16_t resource;
  uint16_t x, y, cx, cy;
  uint32_t style;
};

// The rows must stand in the template's own order, because they are compared in one pass.
const ControlRow kControls[] = {
    {1, 0x80, nullptr, "&Setup", 0, 215, 6, 50, 14, 0x50010001},
    {2, 0x80, nullptr, "Cancel", 0, 215, 24, 50, 14, 0x50010000},
    {112, 0x80, nullptr, "&About", 0, 215, 42, 50, 14, 0x50010000},
    {101, 0x82, nullptr, "", 0, 30, 6, 180, 40, 0x50020000},
    {109, 0x82, nullptr, "", 0, 30, 50, 180, 8, 0x50000002},
    {120, 0x82, nullptr, nullptr, 120, 6, 6, 18, 20, 0x50000003},
    {201, 0, "meter", "", 0, 6, 48, 203, 12, 0x50800000},
};

class DialogTemplateTest : public StartupTest {};

TEST_F(DialogTemplateTest, HeaderAndControlsAsTheTableSays) {
  LoadMessages();
  TemplateReader t(reinterpret_cast<const uint8_t*>(MessageText(MESSAGE_TEMPLATE)));
  EXPECT_EQ(t.Long(), 0x90C800C4u);
  // The number of controls, which must equal the number of rows in kControls.
  EXPECT_EQ(t.Byte(), 7);
  EXPECT_EQ(t.Word(), 90);
  EXPECT_EQ(t.Word(), 132);
  EXPECT_EQ(t.Word(), 271);
  EXPECT_EQ(t.Word(), 70);
  EXPECT_EQ(t.String(), "");  // menu
  EXPECT_EQ(t.String(), "");  // class
  EXPECT_EQ(t.String(), "");  // caption
  EXPECT_EQ(t.Word(), 8);
  EXPECT_EQ(t.String(), "MS Sans Serif");
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE("control " + std::to_string(row.id));
    EXPECT_EQ(t.Word(), row.x);
    EXPECT_EQ(t.Word(), row.y);
    EXPECT_EQ(t.Word(), row.cx);
    EXPECT_EQ(t.Word(), row.cy);
    EXPECT_EQ(t.Word(), row.id);
    EXPECT_EQ(t.Long(), row.style);
    if (row.class_code != 0) {
      EXPECT_EQ(t.Byte(), row.class_code);
    } else {
      // Class codes have the high bit set, while the 'm' of "meter" is 0x6D and has it clear. A
      // wrong choice would shift all later fields, so the test stops here.
      ASSERT_EQ(t.Peek() & 0x80, 0) << "a class name, not a code";
      EXPECT_EQ(t.String(), row.class_name);
    }
    if (row.text != nullptr) {
      EXPECT_EQ(t.String(), row.text);
    } else {
      // A first byte of 0xFF says that a resource number follows in place of text.
      EXPECT_EQ(t.Byte(), 0xFF);
      EXPECT_EQ(t.Word(), row.resource);
    }
    EXPECT_EQ(t.Byte(), 0) << "no creation data";
  }
  // The header takes 32 bytes and the seven controls 144, 176 in all; a field left out or read
  // twice would show here.
  EXPECT_EQ(t.Consumed(), DIALOG_TEMPLATE_SIZE);
  // The template is the table's last entry, so its size is also the distance to the table's end.
  EXPECT_EQ(kMessageTableLength - MessageOffset(MESSAGE_TEMPLATE), DIALOG_TEMPLATE_SIZE);
}

}  // namespace
