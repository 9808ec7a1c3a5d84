// The entry function, start-up and shutdown.
#pragma once

#include <cstdint>

#include "platform/types.h"

int WinMain(plat::HINSTANCE instance, plat::HINSTANCE previous, char* arguments, int show);
int InitExtractor();
// The InflateWindow and the two stage buffers, zero-filled, all three asked
// for before any is checked; false when one of them could not be had.  For
// tests of the later layers too, which need them as start-up leaves them.
bool AllocateDecoderBuffers();
void ReleaseExtractor();
int OpenSelf();
void Set3dControls(uint16_t on, plat::HINSTANCE instance);
void ParseSwitch(char* arguments);
// Checks the stub's CRC-32; every failure goes to ReportBadHeader.
int VerifyStub(const uint8_t* record, uint32_t stub_crc, uint32_t stub_length);
// The four bytes at eocd_offset must be "PK", 5, 6, and (except for the
// check, which reports it itself) nothing may follow the end record and its
// comment that a certificate table does not account for; else
// MSG_ZIP_DAMAGED.
void CheckEndRecord();

// The task's start-up around WinMain: the platform's InitTask, WaitEvent and
// InitApp, then WinMain.  Returns the process's exit code: 255 when the task
// cannot start, else 0.
int StartTask(int argc, char** argv);
