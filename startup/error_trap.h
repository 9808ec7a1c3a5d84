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

// Shows `text` in a stop box owned by the dialog (when there is one) with the
// program title, then throws 2.
[[noreturn]] void ReportFatal(const char* text);
// ReportFatal with the fixed header-corrupt text.
[[noreturn]] void ReportBadHeader();
// ReportFatal with the fixed out-of-memory text (a decoder table).
[[noreturn]] void ReportNoMemory();

extern const char kProgramTitle[];  // "Corvane Self-Extractor"
extern const char kHeaderCorruptText[];
