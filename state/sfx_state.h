// SfxState: everything the program holds, in one global instance `sfx`.  Every
// field is zero when the process starts.  Fields are grouped by the layer that
// owns them; other layers read them where their steps need them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/types.h"
#include "state/sfx_record.h"

// What the command line asks the run to do.
enum RunMode : uint8_t {
  RUN_DIALOG = 0,  // the dialog, as without any of the options below
  RUN_HELP,        // --help, -h, /?: the usage on standard output
  RUN_LIST,        // --list: the entries, nothing written
  RUN_CHECK,       // --check: the whole package verified, nothing written
  RUN_EXTRACT,     // --extract DIR: the files into DIR, kept; no command
};

// Fixed buffer sizes.
inline constexpr size_t MODULE_PATH_SIZE = 261;  // the program's own path
inline constexpr size_t ENTRY_NAME_SIZE = 262;   // entry names and extraction paths
inline constexpr size_t TARGET_FOLDER_SIZE = 262;
inline constexpr size_t COMMAND_LINE_SIZE = 200;
inline constexpr size_t DESCRIPTION_SIZE = 256;
inline constexpr size_t ABOUT_SIZE = 516;
inline constexpr size_t TITLE_SIZE = 65;
inline constexpr size_t MESSAGE_SCRATCH_SIZE = 500;
inline constexpr size_t INFLATE_WINDOW_ALLOC = 32776;  // 32768 used
inline constexpr size_t INFLATE_WINDOW_SIZE = 32768;
inline constexpr size_t STAGE_BUFFER_ALLOC = 2068;  // 2048 used
inline constexpr size_t STAGE_PIECE = 2048;
inline constexpr size_t LOCAL_HEADER_SIZE = 26;

struct SfxState {
  // --- start-up (startup/) ---
  plat::HINSTANCE instance;              // the task's instance handle
  char module_path[MODULE_PATH_SIZE];    // full path of the program's own file, ANSI
  char* description_text;                // 256-byte global block: ConfigBlock string 3
  char* about_text;                      // 516-byte global block: ConfigBlock string 0
  char* window_title;                    // 65-byte global block: ConfigBlock string 4
  char* message_scratch;                 // 500-byte global block for formatted messages
  char command_line[COMMAND_LINE_SIZE];  // ConfigBlock string 1: the command to run
  uint32_t crc_table[256];               // CRC-32 table, built once by BuildCrcTable
  plat::WORD windows_version;            // low word of GetVersion()
  uint8_t* inflate_window;               // 32776-byte local block, the decoder's window
  uint8_t* input_buffer;                 // 2068-byte local block, the InputStage buffer
  uint8_t* output_buffer;                // 2068-byte local block, the OutputStage buffer
  plat::HICON custom_icon;               // icon from the ConfigBlock, 0 when none
  char* message_block;                   // the inflated MessageTable; never released
  uint16_t skip_ctl3d;                   // Windows reports 3.95: no 3-D controls library
  uint8_t wait_mode;                     // nonzero: WAIT mode (0x40 from options, 1 from switch)
  uint8_t auto_mode;                     // the AUTO switch was given
  plat::HINSTANCE ctl3d_library;         // the loaded 3-D controls library
  uint16_t ctl3d_registered;             // Ctl3dRegister was called for this task
  void (*ctl3d_unregister)(plat::HINSTANCE);  // Ctl3dUnregister in that library

  // --- the package's command line (startup/command_line.cpp) ---
  uint8_t run_mode;                           // RUN_DIALOG, RUN_HELP, RUN_LIST, ...
  uint8_t quiet_mode;                         // --quiet: no progress, only errors
  char extract_folder[TARGET_FOLDER_SIZE];    // --extract's folder (OEM, DOS form)
  char command_arguments[COMMAND_LINE_SIZE];  // the words after "--", each NUL-terminated
  uint16_t command_argument_count;            // how many words command_arguments holds

  // --- file layer (fs/) ---
  plat::HFILE archive_handle;  // the program's own file; 0 when not open
  plat::HFILE output_handle;   // the entry file being written; 0 when none
  int16_t dos_error;           // DOS (or host) code of the last failed call
  int16_t err_no;              // errno-style code: 0, 2, 9, 13, 22, 24, 28

  // --- input and output stages (inflate/) ---
  uint8_t* input_next;           // next unread input byte
  uint16_t input_left;           // bytes left at input_next before the next refill
  uint32_t compressed_left;      // compressed bytes of the entry not yet read
  uint8_t* output_next;          // where the next output byte goes
  uint8_t* output_end;           // in-memory mode: end of the caller's block
  uint16_t output_count;         // bytes gathered since the last flush, 0..2048
  uint8_t inflate_to_memory;     // in-memory mode
  uint32_t running_crc;          // running CRC-32 of the entry (or the stub check)
  uint32_t bytes_done;           // bytes written by full-piece flushes this run
  uint32_t bytes_at_last_meter;  // bytes_done when the Meter last moved
  uint8_t check_only;            // --check: entries are decoded and checked, nothing written

  // --- DEFLATE decoder (inflate/) ---
  uint64_t
      bit_buffer;      // input bits not yet used, next bit in bit 0; wide, refilled 8 bytes at once
  uint16_t bit_count;  // valid bits in bit_buffer
  uint16_t input_byte;  // the cell NextInputByte delivers into
  uint16_t window_pos;  // next write position in the window, 0..32768

  // --- archive walker and entry extraction (unzip/) ---
  uint8_t local_header[LOCAL_HEADER_SIZE];  // the local header after its signature
  char entry_name[ENTRY_NAME_SIZE];         // stored name (OEM), then the output path
  char entry_name_ansi[ENTRY_NAME_SIZE];    // ANSI copy shown in messages
  uint16_t extract_busy;                    // 1 while an extraction run lasts
  char known_folder[ENTRY_NAME_SIZE];       // last folder path this run found or made, all of it
  char
      output_beside[ENTRY_NAME_SIZE];  // --extract: the file (OEM) written beside entry_name, or ""
  uint8_t archive_folding;             // the walk's reads run archive_crc
  uint32_t archive_crc;                // running CRC-32 of the archive bytes walked over

  // --- dialog and setup run (ui/, setup/) ---
  plat::HWND dialog_window;                // MainDialog; 0 until it is initialised
  char target_folder[TARGET_FOLDER_SIZE];  // the temporary folder (OEM)
  uint16_t keep_temp_files;                // RemoveTree removes nothing
  uint16_t command_running;                // the command runs; Cancel asks MSG_CANCEL_WHILE_RUNNING
  uint8_t cancel_requested;                // Cancel was chosen during the run
  uint8_t awaiting_done;                   // a WAIT-mode run waits for "&Done"
  uint16_t meter_shown;                    // the Meter is visible and takes progress
  uint16_t timer_id;                       // SetTimer's result for timer 69, 0 none
  uint8_t folder_kept;                     // the extracted files stay, for the user to find
  uint8_t run_over;                        // the run is ending: the dialog takes no more choices

  // --- how the program ends (state/exit_status.h) ---
  int exit_status;  // 0 until something decides otherwise; the first failure keeps it
};

extern SfxState sfx;

// The SfxRecord in the stub's initialised data, and its fields read from there.
extern uint8_t sfx_record[SFXREC_SIZE];
uint32_t StubCrc();
uint32_t StubLength();
uint32_t ConfigOffset();
uint32_t EocdOffset();
uint32_t TotalSize();
uint32_t ArchiveCrc();
bool ArchiveCheck();         // archive_crc holds the whole archive's CRC-32
uint16_t Options();          // the low byte of the options field
const char* HelperModule();  // NUL-terminated, at most 9 characters
