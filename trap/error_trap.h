// The ErrorTrap: the program's single non-local error exit.  A throw abandons
// every operation since the latest arming and delivers its value there.
// Armed in two places only: WinMain before InitExtractor, and RunExtraction at
// the start of each run.  Value 1: the user chose to stop at a prompt; value 2:
// an error was reported or the user confirmed an abort.
#pragma once

// What a throw carries to the arming point.
struct ErrorTrapThrow {
  int value;
};

[[noreturn]] void Throw(int value);

// Runs `body` under the trap: returns 0 when it completed, or the value thrown.
template <typename Body>
int Catch(Body&& body) {
  try {
    body();
    return 0;
  } catch (const ErrorTrapThrow& thrown) {
    return thrown.value;
  }
}

// Records how the program will end (an ExitStatus, or the command's own
// status).  The first failure noted keeps its status: what follows from it
// (the removal, the dialog's end) cannot change the answer.
void NoteExitStatus(int status);

// Shows `text` in a stop box owned by the dialog (when there is one) with the
// program title, then throws 2.  A failure its caller has not classified ends
// the program as a read or write failure.
[[noreturn]] void ReportFatal(const char* text);
// ReportFatal with the fixed header-corrupt text.
[[noreturn]] void ReportBadHeader();
// ReportFatal with the fixed out-of-memory text (a decoder table).
[[noreturn]] void ReportNoMemory();

extern const char kProgramTitle[];  // "Corvane Self-Extractor"
extern const char kHeaderCorruptText[];
extern const char kCannotReadSelfText[];  // %s: the program's own path
extern const char kCannotFindSelfText[];
extern const char kSelfPathTooLongText[];
