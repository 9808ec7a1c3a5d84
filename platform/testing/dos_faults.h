// Fault injection for the DOS services, for tests.
//
// ClassicDosCall stands for a system without the long-name services: every
// 71xxh function answers 7100h and the rest goes to the host services.
//
// FaultyDosCall wraps the host services with the faults set below; each is
// off until set.  InstallDosFaults makes it the handler, ResetDosFaults turns
// every fault off, clears the counts and puts HostDosCall back.
//
// In the test build of the stub the same faults can be set through the
// environment, read at its start (ApplyDosFaultsFromEnvironment):
//   SFX_TEST_DOS_FAULTS=item,item,...  with items
//     classic                   71xxh answers 7100h
//     mkdir-fail[=CODE]         every 39h/7139h fails (default code 3)
//     write-limit=BYTES         the disk is full after BYTES written
//     write-error[=CODE]        every 40h with a count fails (default 29)
//     write-delay=MS            every 40h with a count waits MS milliseconds
//                               first (a slow disk: an extraction that lasts)
//     read-limit=BYTES[:CODE]   past BYTES read, 3Fh fails with CODE
//                               (0 or none: it returns short counts)
//     undeletable=NAME:MS       41h of NAME fails (5) for MS milliseconds
//     after=FUNCTION:MS         every call of FUNCTION (as DosFaultCalls
//                               names it: 0x5600, 0x7139) waits MS
//                               milliseconds once it is done, so that a test
//                               sees what it did and acts before the next step
#pragma once

#include "platform/dos.h"

namespace plat {

void ClassicDosCall(DosRegs& regs);

void FaultyDosCall(DosRegs& regs);
void InstallDosFaults();
void ResetDosFaults();

// 71xxh answers 7100h.
void SetDosFaultClassic(bool on);
// Writes (40h) stop after `bytes` in total: the write that reaches the limit
// writes what fits and returns that short count, later ones write nothing.
void SetDosFaultWriteLimit(DWORD bytes);
// Every 40h with a nonzero count waits `ms` milliseconds before it goes on.
void SetDosFaultWriteDelay(DWORD ms);
// Every 40h with a nonzero count fails with `code` and writes nothing.
void SetDosFaultWriteError(WORD code);
// Reads (3Fh) stop after `bytes` in total: the read that would pass the limit
// fails with `code`, or, with code 0, reads only up to the limit (a short
// count, 0 from then on).
void SetDosFaultReadLimit(DWORD bytes, WORD code);
// 39h and 7139h fail with `code` for every name (0 turns this off).
void SetDosFaultMakeFolder(WORD code);
// 41h of any path whose last part is `name` fails with access denied (5) while
// GetTickCount() is before `until_tick` (compared as a wrapping 32-bit time).
void SetDosFaultUndeletable(const char* name, DWORD until_tick);

// Every call of `function` (named as DosFaultCalls names it) waits `ms`
// milliseconds after it returns.
void SetDosFaultDelayAfter(WORD function, DWORD ms);

// How many calls FaultyDosCall saw of `function`: the whole ax for 71xxh,
// 43xxh and 57xxh (0x7139, 0x4301), else ah << 8 (0x3900 for 39h).
DWORD DosFaultCalls(WORD function);

// Sets the faults SFX_TEST_DOS_FAULTS names and installs FaultyDosCall; does
// nothing when the setting is empty or missing.
void ApplyDosFaultsFromEnvironment();

}  // namespace plat
