// The program's one state record, and the SfxRecord in the stub's initialised
// data.  The record is filled in the file by the packaging tool after the stub
// is built, so the compiler must never treat its contents as known: it is not
// const, and every field is read through a volatile pointer.
#include "state/sfx_state.h"

#include "format/le_bytes.h"

SfxState sfx;

namespace {

static_assert(SFXREC_HELPER_MODULE + SFX_HELPER_MODULE_SIZE == SFXREC_RESERVED_42);

uint32_t ReadField32(size_t offset) {
  const volatile uint8_t* p = sfx_record + offset;
  return GetLe32(p);
}

}  // namespace

// The record as the stub is built: the signature, every counted field zero,
// and the reserved words at their customary values.  Its signature must occur
// in the image here and nowhere else, so no constant copy of it exists.
uint8_t sfx_record[SFXREC_SIZE] = {
    SfxSignatureByte(0),
    SfxSignatureByte(1),
    SfxSignatureByte(2),
    SfxSignatureByte(3),
    SfxSignatureByte(4),
    SfxSignatureByte(5),
    SfxSignatureByte(6),
    SfxSignatureByte(7),
    0,
    0,
    0,
    0,  // stub_crc
    0,
    0,
    0,
    0,  // stub_length
    0,
    0,
    0,
    0,  // config_offset
    0,
    0,
    0,
    0,  // eocd_offset
    0,
    0,
    0,
    0,  // total_size
    0,
    0,  // options
    0,
    0,  // reserved
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  // helper_module
    0xFF,
    0xFF,  // reserved: 0xFFFF
    0x02,
    0x00,  // reserved: 0x0002
    0,
    0,
    0,
    0,
    0,
    0,  // reserved
};

uint32_t StubCrc() {
  return ReadField32(SFXREC_STUB_CRC);
}
uint32_t StubLength() {
  return ReadField32(SFXREC_STUB_LENGTH);
}
uint32_t ConfigOffset() {
  return ReadField32(SFXREC_CONFIG_OFFSET);
}
uint32_t EocdOffset() {
  return ReadField32(SFXREC_EOCD_OFFSET);
}
uint32_t TotalSize() {
  return ReadField32(SFXREC_TOTAL_SIZE);
}

uint32_t ArchiveCrc() {
  return ReadField32(SFXREC_ARCHIVE_CRC);
}
bool ArchiveCheck() {
  const volatile uint8_t* p = sfx_record + SFXREC_ARCHIVE_CHECK;
  return GetLe16(p) == ARCHIVE_CHECK_CRC32;
}

uint16_t Options() {
  const volatile uint8_t* p = sfx_record + SFXREC_OPTIONS;
  return p[0];  // only the low byte carries options
}

const char* HelperModule() {
  // The field's last byte is always a NUL for the stub, whatever the file holds.
  static char name[SFX_HELPER_MODULE_SIZE];
  const volatile uint8_t* p = sfx_record + SFXREC_HELPER_MODULE;
  for (size_t i = 0; i + 1 < SFX_HELPER_MODULE_SIZE; ++i) name[i] = static_cast<char>(p[i]);
  name[SFX_HELPER_MODULE_SIZE - 1] = '\0';
  return name;
}
