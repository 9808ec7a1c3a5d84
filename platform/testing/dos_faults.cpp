// The DOS services with injected faults, for tests (see dos_faults.h).
#include "platform/testing/dos_faults.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_model/dos_services.h"
#include "platform/process.h"
#include "platform/testing/test_host.h"

namespace plat {

namespace {

// A name whose deletion fails until the tick count reaches until_tick.
struct Undeletable {
  std::string name;
  DWORD until_tick;
};

// The default values mean "no fault", which lets ResetDosFaults clear everything by assigning a
// fresh Faults. The two limits need their own flags because a budget of 0 is a real setting: a
// disk already full.
struct Faults {
  bool classic = false;
  bool write_limited = false;
  DWORD write_budget = 0;
  WORD write_error = 0;
  DWORD write_delay_ms = 0;
  bool read_limited = false;
  DWORD read_budget = 0;
  WORD read_error = 0;
  WORD make_folder_error = 0;
  std::vector<Undeletable> undeletable;
  std::map<WORD, DWORD> delay_after_ms;
  std::map<WORD, DWORD> calls;
};

Faults faults;

constexpr WORD kDefaultMakeFolderError = ERROR_PATH_NOT_FOUND;
constexpr WORD kDefaultWriteError = ERROR_WRITE_FAULT;

// The key used for counts and delays. Where al selects the service the whole ax is kept, so 0x7139
// stays; elsewhere al is dropped, so 0x3D02 becomes 0x3D00.
WORD FunctionKey(WORD ax) {
  BYTE ah = HIBYTE(ax);
  return (ah == 0x71 || ah == 0x43 || ah == 0x57) ? ax : static_cast<WORD>(ah << 8);
}

bool StillUndeletable(const char* path) {
  if (path == nullptr) return false;
  std::string host;
  WORD error;
  // A path that cannot be turned into a host path is not held back here; the host service gives
  // its own answer.
  if (!dos::HostPath(path, host, error)) return false;
  std::string name = dos::LastPartOf(host);
  for (const Undeletable& entry : faults.undeletable) {
    // The signed difference keeps the order right when the tick count wraps: with until_tick 5 and
    // a count of 0xFFFFFFFB it is -10, so the entry still holds. At 5 it is 0 and the entry has
    // run out.
    if (entry.name == name && static_cast<int32_t>(GetTickCount() - entry.until_tick) < 0) {
      return true;
    }
  }
  return false;
}

// Lets through what the budget still allows. With 300 left, a write of 512 reaches the host as 300
// and the caller sees a short count; the next write gets 0.
void LimitedWrite(DosRegs& regs) {
  WORD asked = regs.cx;
  WORD allowed = asked > faults.write_budget ? static_cast<WORD>(faults.write_budget) : asked;
  // A count of 0 must not reach the host: to DOS it means "set the file's length to the position",
  // not "write nothing".
  if (allowed == 0) return dos::Succeed(regs, 0);  // full: nothing goes
  regs.cx = allowed;
  HostDosCall(regs);
  // Charges what was really written, which may be less than was allowed; a failed write costs
  // nothing.
  if (!regs.carry) faults.write_budget -= regs.ax;
}

void LimitedRead(DosRegs& regs) {
  // A read that ends exactly at the limit still passes. With 100 left and a request for 512, an
  // error code fails the call and leaves the 100 unspent; without one the request shrinks to 100.
  if (regs.cx > faults.read_budget) {
    if (faults.read_error != 0) return dos::Fail(regs, faults.read_error);
    regs.cx = static_cast<WORD>(faults.read_budget);
  }
  HostDosCall(regs);
  if (!regs.carry) faults.read_budget -= regs.ax;
}

// "NAME:NUMBER" split at the last colon.
bool SplitPair(const std::string& text, std::string& left, unsigned long& right) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  left = text.substr(0, colon);
  // Decimal only, and 0 when no digits follow the colon.
  right = std::strtoul(text.c_str() + colon + 1, nullptr, 10);
  return true;
}

// Sets one fault from "key" or "key=value". Unknown keys, and "after" or "undeletable" without a
// colon, are passed over.
void ApplyItem(const std::string& item) {
  size_t equals = item.find('=');
  std::string key = item.substr(0, equals);
  std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
  auto number = [&value](unsigned long fallback) {
    // Base 0 accepts both decimal and 0x numbers.
    return value.empty() ? fallback : std::strtoul(value.c_str(), nullptr, 0);
  };
  if (key == "classic") {
    SetDosFaultClassic(true);
  } else if (key == "mkdir-fail") {
    SetDosFaultMakeFolder(static_cast<WORD>(number(kDefaultMakeFolderError)));
  } else if (key == "write-limit") {
    SetDosFaultWriteLimit(static_cast<DWORD>(number(0)));
  } else if (key == "write-delay") {
    SetDosFaultWriteDelay(static_cast<DWORD>(number(0)));
  } else if (key == "write-error") {
    SetDosFaultWriteError(static_cast<WORD>(number(kDefaultWriteError)));
  } else if (key == "read-limit") {
    std::string bytes;
    unsigned long code = 0;
    // Without a colon the whole value is the byte count and the code stays 0, which asks for short
    // counts.
    if (!SplitPair(value, bytes, code)) bytes = value;
    SetDosFaultReadLimit(static_cast<DWORD>(std::strtoul(bytes.c_str(), nullptr, 0)),
                         static_cast<WORD>(code));
  } else if (key == "after") {
    std::string function;
    unsigned long ms = 0;
    if (SplitPair(value, function, ms)) {
      SetDosFaultDelayAfter(static_cast<WORD>(std::strtoul(function.c_str(), nullptr, 0)),
                            static_cast<DWORD>(ms));
    }
  } else if (key == "undeletable") {
    std::string name;
    unsigned long ms = 0;
    if (SplitPair(value, name, ms)) {
      // The time in the setting counts from now, when the environment is read.
      SetDosFaultUndeletable(name.c_str(), GetTickCount() + static_cast<DWORD>(ms));
    }
  }
}

void Wait(DWORD ms) {
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The first fault that applies answers the call; what none of them claims goes to the host. The
// classic test stands first, so with it on 7139h answers as a missing service even when folder
// creation is set to fail.
void FaultyDosCallBody(DosRegs& regs) {
  BYTE ah = HIBYTE(regs.ax);
  if (faults.classic && ah == 0x71) return dos::Fail(regs, ERROR_LFN_NOT_SUPPORTED);
  bool make_folder = ah == 0x39 || regs.ax == 0x7139;
  if (make_folder && faults.make_folder_error != 0) {
    // The host service is not reached here, so the record of the last folder made has to be
    // cleared, or an earlier success would show through.
    dos::SetLastFolderCreated(false);
    return dos::Fail(regs, faults.make_folder_error);
  }
  if (ah == 0x41 && StillUndeletable(static_cast<const char*>(regs.ds_dx))) {
    return dos::Fail(regs, ERROR_ACCESS_DENIED);
  }
  // A count of 0 sets the file's length and is left alone. For real writes the delay comes first,
  // then the error, which wins over the limit.
  if (ah == 0x40 && regs.cx != 0) {
    Wait(faults.write_delay_ms);
    if (faults.write_error != 0) return dos::Fail(regs, faults.write_error);
    if (faults.write_limited) return LimitedWrite(regs);
  }
  if (ah == 0x3F && faults.read_limited) return LimitedRead(regs);
  HostDosCall(regs);
}

}  // namespace

void ClassicDosCall(DosRegs& regs) {
  if (HIBYTE(regs.ax) == 0x71) return dos::Fail(regs, ERROR_LFN_NOT_SUPPORTED);
  HostDosCall(regs);
}

void FaultyDosCall(DosRegs& regs) {
  // Taken before the call, since the service puts its result in ax.
  const WORD function = FunctionKey(regs.ax);
  // Counts the attempt, whether it then succeeds or fails.
  ++faults.calls[function];
  FaultyDosCallBody(regs);
  auto delay = faults.delay_after_ms.find(function);
  if (delay != faults.delay_after_ms.end()) Wait(delay->second);
}

void InstallDosFaults() {
  SetDosHandler(FaultyDosCall);
}

void ResetDosFaults() {
  faults = Faults{};
  SetDosHandler(HostDosCall);
}

void SetDosFaultClassic(bool on) {
  faults.classic = on;
}

void SetDosFaultWriteDelay(DWORD ms) {
  faults.write_delay_ms = ms;
}

void SetDosFaultWriteLimit(DWORD bytes) {
  // Setting the limit again starts a new budget; what was written before no longer counts.
  faults.write_limited = true;
  faults.write_budget = bytes;
}

void SetDosFaultWriteError(WORD code) {
  faults.write_error = code;
}

void SetDosFaultReadLimit(DWORD bytes, WORD code) {
  faults.read_limited = true;
  faults.read_budget = bytes;
  faults.read_error = code;
}

void SetDosFaultMakeFolder(WORD code) {
  faults.make_folder_error = code;
}

void SetDosFaultDelayAfter(WORD function, DWORD ms) {
  faults.delay_after_ms[function] = ms;
}

void SetDosFaultUndeletable(const char* name, DWORD until_tick) {
  // Entries add up. With the same name given twice, deletion fails as long as either entry holds.
  faults.undeletable.push_back({name, until_tick});
}

DWORD DosFaultCalls(WORD function) {
  auto found = faults.calls.find(function);
  return found == faults.calls.end() ? 0 : found->second;
}

void ApplyDosFaultsFromEnvironment() {
  const char* setting = std::getenv("SFX_TEST_DOS_FAULTS");
  if (setting == nullptr || *setting == '\0') return;
  std::string items(setting);
  // Cuts the list at commas and skips empty items: "classic,,write-limit=4096" applies two. After
  // the last item start becomes size + 1, which ends the loop.
  for (size_t start = 0; start <= items.size();) {
    size_t comma = items.find(',', start);
    if (comma == std::string::npos) comma = items.size();
    if (comma > start) ApplyItem(items.substr(start, comma - start));
    start = comma + 1;
  }
  InstallDosFaults();
}

}  // namespace plat
