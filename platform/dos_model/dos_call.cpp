// DOS3Call: the INT 21h entry.  It hands the registers to the host services'
// DOS handler (HostDosCall, or a test's), and HostDosCall finds the service by
// its function number.
//
// Register use of the services, as on DOS:
//   0Eh dl drive                        19h -> al drive
//   1Ah ds:dx transfer area             2Fh -> es:bx transfer area
//   39h/3Ah/3Bh/41h ds:dx path          7139h/713Bh ds:dx path
//   3Ch cx attributes, ds:dx name       3Dh al access, ds:dx name
//   3Eh bx handle                       3Fh/40h bx handle, cx count, ds:dx buffer
//   42h al origin, bx, cx:dx offset     -> dx:ax position
//   4300h ds:dx path -> cx attributes   7143h bl 0, ds:dx path -> cx attributes
//   4301h cx attributes, ds:dx path     4Eh cx mask, ds:dx pattern; 4Fh
//   5700h/5701h bx handle, cx time, dx date
//   716Ch bx access, cx attributes, dx action, ds:si name -> ax handle, cx action
//   714Eh cl allowed, ch required, si time form, ds:dx pattern, es:di record
//   714Fh bx search, si, es:di; 71A1h bx search
//   71A0h ds:dx root, es:di name buffer, cx its size -> bx flags, cx, dx
//   7160h cl form (0, 1 short, 2 long), ds:si path, es:di 260-byte result
#include <iterator>

#include "platform/dos.h"
#include "platform/dos_model/dos_services.h"
#include "platform/host_services.h"

namespace plat {

namespace {

using Service = void (*)(DosRegs& regs);

struct ServiceEntry {
  WORD function;  // ah << 8, or the whole ax where al selects the service
  bool whole_ax;
  Service service;
};

constexpr ServiceEntry kServices[] = {
    {0x0E00, false, dos::DosSelectDisk},   {0x1900, false, dos::DosCurrentDisk},
    {0x1A00, false, dos::DosSetDta},       {0x2F00, false, dos::DosGetDta},
    {0x3900, false, dos::DosMakeFolder},   {0x3A00, false, dos::DosRemoveFolder},
    {0x3B00, false, dos::DosChangeFolder}, {0x3C00, false, dos::DosCreateFile},
    {0x3D00, false, dos::DosOpenFile},     {0x3E00, false, dos::DosCloseFile},
    {0x3F00, false, dos::DosReadFile},     {0x4000, false, dos::DosWriteFile},
    {0x4100, false, dos::DosDeleteFile},   {0x4200, false, dos::DosSeekFile},
    {0x5600, false, dos::DosRenameFile},   {0x4300, true, dos::DosGetAttributes},
    {0x7143, true, dos::DosGetAttributes}, {0x4301, true, dos::DosSetAttributes},
    {0x4E00, false, dos::DosFindFirst},    {0x4F00, false, dos::DosFindNext},
    {0x5700, true, dos::DosFileTime},      {0x5701, true, dos::DosFileTime},
    {0x7139, true, dos::DosMakeFolder},    {0x713B, true, dos::DosChangeFolder},
    {0x714E, true, dos::DosLfnFindFirst},  {0x714F, true, dos::DosLfnFindNext},
    {0x7160, true, dos::DosFullPath},      {0x716C, true, dos::DosExtendedOpen},
    {0x71A0, true, dos::DosVolumeInfo},    {0x71A1, true, dos::DosLfnFindClose},
};

}  // namespace

void HostDosCall(DosRegs& regs) {
  dos::SettleGatheredWrites(regs);
  for (const ServiceEntry& entry : kServices) {
    WORD selector = entry.whole_ax ? regs.ax : static_cast<WORD>(regs.ax & 0xFF00);
    if (selector == entry.function) {
      entry.service(regs);
      return;
    }
  }
  // A long-name function not offered answers as a system without them does.
  dos::Fail(regs, HIBYTE(regs.ax) == 0x71 ? ERROR_LFN_NOT_SUPPORTED : ERROR_INVALID_FUNCTION);
}

void DOS3Call(DosRegs& regs) {
  Host().dos_call(regs);
}

}  // namespace plat
