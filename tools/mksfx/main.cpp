// mksfx: builds self-extracting packages and describes them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config_block.h"
#include "host_compat.h"
#include "package_info.h"
#include "sfx_package.h"
#include "tool_error.h"

namespace mksfx {

namespace {

// Notes are told once the package is made, so that a failure stays one line.
std::vector<std::string> notes;

}  // namespace

// Declared outside the unnamed namespace because the icon and package checks call it too. The text
// waits in notes until main prints it; when the run fails, it is dropped.
void Note(const std::string& file, const std::string& what) {
  notes.push_back("mksfx: " + file + ": " + what);
}

namespace {

// 1 is for a package that could not be made or described, 2 for a command line that was not
// understood.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "usage: mksfx -o OUT [options] (--zip ARCHIVE | --zip-as-is ARCHIVE | PATH...)\n"
    "       mksfx --info FILE\n"
    "\n"
    "Builds a self-extracting package: the stub, its configuration and a ZIP\n"
    "archive in one executable file.\n"
    "\n"
    "Output:\n"
    "  -o OUT               (or --output OUT) the package's file: made beside OUT\n"
    "                       and renamed over it when complete (a link to a file:\n"
    "                       over the file it leads to).  A character device or\n"
    "                       FIFO is written in place, as a stream; a folder, a\n"
    "                       block device or a socket is refused\n"
    "\n"
    "Archive:\n"
    "  PATH...              files and folders to pack, folders recursively.  Each\n"
    "                       is named after itself, relative to its parent folder:\n"
    "                       'pkg' stores pkg/ and pkg/setup.sh, 'pkg/*' stores\n"
    "                       setup.sh.  Symbolic links (all named in one message)\n"
    "                       and special files are refused\n"
    "  -L, --dereference    follow symbolic links as cp -L does, storing what they\n"
    "                       lead to; a link that leads out of the tree given,\n"
    "                       nowhere, or round in a loop is refused.  With --zip:\n"
    "                       a link entry is stored as what it leads to in the\n"
    "                       archive, a file, or a folder with all it holds\n"
    "                       (without -L, link entries are refused)\n"
    "  --zip ARCHIVE        an archive from any zip tool, rewritten where the\n"
    "                       stub's sequential reader needs it (data descriptors,\n"
    "                       Zip64 fields, folder data); changes are told on\n"
    "                       standard error\n"
    "  --zip-as-is ARCHIVE  the archive byte for byte, only its offsets shifted;\n"
    "                       refused unless the stub reads it as it stands; every\n"
    "                       entry is decoded and held against its CRC-32\n"
    "  A file that changes while it is read (its size or time, or what reading it\n"
    "  to its end gives) is refused.\n"
    "\n"
    "Compression (PATH...):\n"
    "  -0 ... -12           deflate level (libdeflate); -0 stores every file;\n"
    "                       default -10.  A file deflate does not make smaller\n"
    "                       is stored\n"
#ifdef MKSFX_ZLIB_ONLY
    "                       This build has zlib only: -10 to -12 are zlib's -9\n"
    "  --zopfli             (not in this build)\n"
#else
    "  --zopfli             Zopfli instead: a few percent smaller, many times\n"
    "                       slower\n"
#endif
    "  -j N, --jobs N       files compressed at once (default: the cores)\n"
    "                       The output is the same whatever -j.  Entries are in\n"
    "                       name order; with SOURCE_DATE_EPOCH set, no stored time\n"
    "                       is later than it, and times are stored in UTC\n"
    "\n"
    "Configuration:\n"
    "  --command TEXT       command run in the extracted folder (199 bytes);\n"
    "                       its program must be in the package and executable\n"
    "                       (or on PATH, with a warning); an absolute path that\n"
    "                       is no program here warns; none: a warning, the\n"
    "                       package only extracts its files (status 126)\n"
    "  --description TEXT   text shown in the dialog; line feeds become CR LF (255)\n"
    "  --about TEXT         text of the About box (515)\n"
    "  --title TEXT         window title (64)\n"
    "  --icon FILE          icon shown in the dialog, from an .ico or .png: the\n"
    "                       image nearest 32x32, stored in a form that fits\n"
    "  --helper NAME        after the command, wait for this program too (9)\n"
    "  --wait               wait for \"Done\" after the command\n"
    "  --ctl3d              load the 3-D controls library\n"
    "  --lfn-warn           warn where long file names are missing\n"
    "  --no-stub-crc        store no CRC-32 of the stub (no self-check)\n"
    "  --no-end-check       store no end record offset (no end check)\n"
    "  --no-progress        store no total size (no progress figure)\n"
    "  --stub FILE          the stub to use (default: sfxstub beside mksfx, or,\n"
    "                       installed, in ../libexec/corvane-sfx from mksfx's\n"
    "                       folder; the Windows stub sfxstub.exe is there too\n"
    "                       when it was built)\n"
    "  --sign-cert FILE     sign the Windows package (Authenticode, through\n"
    "  --sign-key FILE      osslsigncode) with these certificates and key\n"
    "  --product-name TEXT, --product-version N.N.N.N, --company TEXT,\n"
    "  --file-description TEXT\n"
    "                       a Windows package's version resource (defaults: the\n"
    "                       title or the file's name, 1.0.0.0, none, \"NAME setup\");\n"
    "                       with --icon, Explorer shows the package by its icon\n"
    "\n"
    "Checks (a mistake is refused before the package exists):\n"
    "  For the Linux stub, a name with a backslash or a \"..\" level, or longer\n"
    "  than the stub takes.  For a Windows stub (a PE image), also the names\n"
    "  Windows reads as another file, a device or a stream: names that differ\n"
    "  only by case, device names with any extension (CON, PRN, AUX, NUL,\n"
    "  COM1-9, LPT1-9), a part ending in a dot or a blank, the characters\n"
    "  < > : \" | * ? and control characters, and paths longer than Windows\n"
    "  takes under the usual %TEMP% folder; the icon is stored as a bitmap,\n"
    "  since the Windows stub reads no PNG images.\n"
    "\n"
    "  --info FILE          print a package's record, configuration and entries\n"
    "  --help, --version\n";

// Callers count on this not returning: ParseNumber and the take helper go straight on to use the
// value they have just tested. It exits directly and so does not pass through the handlers in
// main.
[[noreturn]] void Usage(const std::string& what) {
  std::cerr << "mksfx: " << what << " (see mksfx --help)\n";
  std::exit(kExitUsage);
}

// The stub beside mksfx (a build), else the installed one, found from where
// mksfx itself is, so that a moved prefix works; named when neither exists.
std::string DefaultStub() {
  std::string beside = OwnFolder() + "/" + kStubFileName;
  std::string installed = OwnFolder() + "/" + MKSFX_STUB_FROM_BIN + "/" + kStubFileName;
  struct stat st {};
  if (::stat(beside.c_str(), &st) == 0 || ::stat(installed.c_str(), &st) != 0) return beside;
  return installed;
}

// A non-empty info selects describing a package, otherwise package tells what to build. have_out
// records that -o was given at all, so that --info can refuse it even with an empty name.
struct Command {
  PackageOptions package;
  std::string info;
  bool have_out = false;
};

void SetSource(Command& c, ArchiveSource source, const std::string& archive) {
  // Either sign, a source other than paths or an input already stored, means an archive was given
  // before. Plain paths are gathered elsewhere and are compared with the archive only after the
  // loop, so the order of the arguments does not matter.
  if (c.package.source != ArchiveSource::kPaths || !c.package.inputs.empty()) {
    Usage("give one of --zip ARCHIVE, --zip-as-is ARCHIVE or PATH...");
  }
  c.package.source = source;
  c.package.inputs.push_back(archive);
}

int ParseNumber(const std::string& text, const std::string& option, int low, int high) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The number must take up the whole text, so "12x" is refused. Empty text needs its own test, as
  // strtol would give 0 for it and stop at the terminator. A number too large for long comes back
  // as the largest long and fails the range test.
  if (text.empty() || *end != '\0' || value < low || value > high) {
    Usage(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(value);
}

// SOURCE_DATE_EPOCH, when set: a count of seconds, else a usage error.
std::optional<int64_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // A variable that is set but empty counts as not set.
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 0) Usage("SOURCE_DATE_EPOCH is not a number of seconds");
  return static_cast<int64_t>(value);
}

Command ParseArguments(int argc, char** argv) {
  Command c;
  PackageOptions& p = c.package;
  p.pack.compress.level = kDefaultLevel;
  p.pack.jobs = std::max(1u, std::thread::hardware_concurrency());
  p.pack.latest_time = SourceDateEpoch();
  std::vector<std::string> paths;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inline_value = false;
    if (!options_end && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inline_value = true;
    }
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    auto flag = [&](bool* f) {
      if (inline_value) Usage(arg + " takes no value");
      *f = true;
    };
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      paths.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << "mksfx " << MKSFX_VERSION << "\n";
      std::exit(0);
    } else if (arg == "-o" || arg == "--output") {
      p.out = take();
      c.have_out = true;
    } else if (arg == "--stub") {
      p.stub = take();
    } else if (arg == "--command") {
      p.texts.command = take();
    } else if (arg == "--description") {
      p.texts.description = ToCrLf(take());
    } else if (arg == "--about") {
      p.texts.about = take();
    } else if (arg == "--title") {
      p.texts.title = take();
      p.texts.has_title = true;
    } else if (arg == "--icon") {
      p.icon_path = take();
    } else if (arg == "--helper") {
      p.helper = take();
      if (p.helper.empty()) Usage("--helper needs a name");
    } else if (arg == "--wait") {
      flag(&p.wait);
    } else if (arg == "--ctl3d") {
      flag(&p.ctl3d);
    } else if (arg == "--lfn-warn") {
      flag(&p.lfn_warn);
    } else if (arg == "--no-stub-crc") {
      flag(&p.no_stub_crc);
    } else if (arg == "--no-end-check") {
      flag(&p.no_end_check);
    } else if (arg == "--no-progress") {
      flag(&p.no_progress);
    } else if (arg == "-L" || arg == "--dereference") {
      flag(&p.pack.dereference);
    } else if (arg == "--product-name") {
      p.version.product_name = take();
    } else if (arg == "--product-version") {
      p.version.product_version = take();
    } else if (arg == "--company") {
      p.version.company = take();
    } else if (arg == "--file-description") {
      p.version.description = take();
    } else if (arg == "--sign-cert") {
      p.sign.cert = take();
    } else if (arg == "--sign-key") {
      p.sign.key = take();
    } else if (arg == "--zip") {
      SetSource(c, ArchiveSource::kZip, take());
    } else if (arg == "--zip-as-is") {
      SetSource(c, ArchiveSource::kZipAsIs, take());
    } else if (arg.size() >= 2 && arg[0] == '-' &&
               std::isdigit(static_cast<unsigned char>(arg[1]))) {
      p.pack.compress.level = ParseNumber(arg.substr(1), arg, 0, kMaxLevel);
    } else if (arg == "--zopfli") {
#ifdef MKSFX_ZLIB_ONLY
      Usage(
          "--zopfli: this mksfx is built without Zopfli (zlib only); leave it out, or "
          "build the package with an mksfx that has it");
#endif
      flag(&p.pack.compress.zopfli);
    } else if (arg == "-j" || arg == "--jobs") {
      p.pack.jobs = static_cast<unsigned>(ParseNumber(take(), arg, 1, 1024));
    } else if (arg == "--info") {
      c.info = take();
    } else {
      Usage("unknown option " + arg);
    }
  }
  if (!c.info.empty()) {
    if (c.have_out || !paths.empty() || !p.inputs.empty()) Usage("--info takes only a file");
    return c;
  }
  if (!c.have_out || p.out.empty()) Usage("no output file given (-o OUT)");
  if (!paths.empty()) {
    if (!p.inputs.empty()) Usage("give one of --zip ARCHIVE, --zip-as-is ARCHIVE or PATH...");
    p.inputs = paths;
  }
  if (p.inputs.empty())
    Usage("nothing to pack: give --zip ARCHIVE, --zip-as-is ARCHIVE or PATH...");
  if (p.stub.empty()) p.stub = DefaultStub();
  return c;
}

}  // namespace

}  // namespace mksfx

int main(int argc, char** argv) {
  using namespace mksfx;
  // Outside the try block, because errors in the arguments end the program by themselves with
  // their own exit code.
  Command c = ParseArguments(argc, argv);
  try {
    if (!c.info.empty()) {
      PrintPackageInfo(c.info, std::cout);
    } else {
      MakePackage(c.package);
      // Reached only when MakePackage has returned without an exception. The notes go to standard
      // error, which leaves standard output empty for a build.
      for (const std::string& note : notes) std::cerr << note << "\n";
    }
  } catch (const ToolError& e) {
    // A ToolError carries the name of the file it is about, which may be any input.
    std::cerr << "mksfx: " << e.file() << ": " << e.what() << "\n";
    return kExitError;
  } catch (const std::exception& e) {
    // Other exceptions name no file, so the message gives the one the run was for: the package
    // being written or the one being described.
    std::cerr << "mksfx: " << (c.info.empty() ? c.package.out : c.info) << ": " << e.what() << "\n";
    return kExitError;
  }
  return 0;
}
