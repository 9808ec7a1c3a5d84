// Pieces written to a file are gathered into larger host writes.  Whatever the
// program does between and after its writes, it must find the file as direct
// writes would have left it, and a full disk must stop the same write with the
// same count.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fs/directories.h"
#include "fs/files.h"
#include "fs_fixture.h"
#include "platform/dos.h"
#include "platform/posix/dos/dos_write_behind.h"
#include "platform/process.h"
#include "platform/testing/test_host.h"
#include "platform/user.h"
#include "state/sfx_state.h"

namespace fs_test {
namespace {

constexpr uint16_t kOutputFlags = 0x8302;
constexpr uint16_t kOutputPermission = 0x0180;
constexpr uint16_t kReadFlags = 0x8000;
constexpr size_t kPiece = 2048;

std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Writes `data` in pieces of `piece` bytes; false at the first that fails.
bool WritePieces(plat::HFILE handle, const std::string& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece) {
    auto count = static_cast<uint16_t>(std::min(piece, data.size() - at));
    if (FileWrite(handle, data.data() + at, count) != count) return false;
  }
  return true;
}

// Every way the program, or any other part of it, may use a file after writing
// to it sees all that was written.
TEST(WriteBehind, EveryOtherUseSeesWhatWasWritten) {
  TempTree tree;
  const std::string data = Noise(600 * 1024 + 123, 1);
  const std::string path = tree.Path("out.bin");
  plat::HFILE handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data.substr(0, 300 * 1024), kPiece));

  // A second handle on the same file: another DOS call, so the pieces are
  // written before it runs.
  plat::HFILE reader = FileOpen(path.c_str(), kReadFlags);
  ASSERT_GT(reader, 0);
  std::string seen(300 * 1024, '\0');
  EXPECT_EQ(FileRead(reader, seen.data(), 60000), 60000);
  EXPECT_EQ(FileSeek(reader, -1000, SEEK_FROM_END), 300 * 1024 - 1000);
  EXPECT_EQ(FileClose(reader), 0);
  EXPECT_EQ(seen.substr(0, 60000), data.substr(0, 60000));

  // Reading back through the writing handle, then writing on behind it.
  EXPECT_EQ(FileSeek(handle, 100, SEEK_FROM_START), 100);
  char back[50];
  EXPECT_EQ(FileRead(handle, back, sizeof back), 50);
  EXPECT_EQ(std::string(back, sizeof back), data.substr(100, 50));
  EXPECT_EQ(FileSeek(handle, 0, SEEK_FROM_END), 300 * 1024);
  ASSERT_TRUE(WritePieces(handle, data.substr(300 * 1024), kPiece));

  // The date and time come last: nothing gathered may move them afterwards.
  uint16_t date = static_cast<uint16_t>(((2019 - 1980) << 9) | (3 << 5) | 9);
  uint16_t time = static_cast<uint16_t>((8 << 11) | (30 << 5));
  EXPECT_EQ(FileSetDateTime(handle, date, time), 0);
  EXPECT_EQ(FileClose(handle), 0);

  EXPECT_EQ(tree.ReadFile("out.bin"), data);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2019);
  EXPECT_EQ(local.tm_mday, 9);
  EXPECT_EQ(local.tm_hour, 8);
  EXPECT_EQ(local.tm_min, 30);
  // Space set aside past the end was given back.
  EXPECT_LE(info.st_blocks * 512, static_cast<off_t>(data.size()) + 64 * 1024);
}

// A zero count cuts the file at the position after the gathered pieces.
TEST(WriteBehind, ZeroCountCutsBehindTheGatheredPieces) {
  TempTree tree;
  const std::string data = Noise(40 * kPiece, 2);
  tree.WriteFile("cut.bin", Noise(200 * kPiece, 3));
  plat::HFILE handle =
      FileOpen(tree.Path("cut.bin").c_str(), 0x8002 /* read and write, existing */);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data, kPiece));
  EXPECT_EQ(FileWrite(handle, nullptr, 0), 0);
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree.ReadFile("cut.bin"), data);
}

// How a sequence of pieces ends on a disk: the index of the first piece that
// did not fit whole and how much of it did, and the file's length.
struct FullDiskOutcome {
  size_t short_piece = 0;
  int64_t short_count = 0;
  off_t length = 0;
  bool kept_what_fitted = false;  // the file holds the first `length` bytes
};

// A disk of `size` written with `bytes` of pieces until it is full, with
// FileWrite (`through_dos`) or write() itself; with `reader` set, a piece of
// that file is read between the pieces, as the archive is read while an entry
// is written.
struct FullDiskCase {
  const char* size;
  size_t bytes;
  bool reads_between;
};

FullDiskOutcome WriteUntilFull(const std::string& folder, const FullDiskCase& c,
                               const std::string& reader, bool through_dos) {
  const std::string path = folder + "/big.bin";
  const std::string data = Noise(c.bytes, 4);
  FullDiskOutcome outcome;
  plat::HFILE handle = 0;
  plat::HFILE archive = 0;
  int fd = -1;
  if (through_dos) {
    handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
    if (c.reads_between) archive = FileOpen(reader.c_str(), kReadFlags);
  } else {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  char piece_read[kPiece];
  for (size_t piece = 0; piece * kPiece < data.size(); ++piece) {
    if (archive > 0 && FileRead(archive, piece_read, kPiece) != kPiece) {
      FileSeek(archive, 0, SEEK_FROM_START);
    }
    const char* at = data.data() + piece * kPiece;
    int64_t put = through_dos ? FileWrite(handle, at, kPiece) : write(fd, at, kPiece);
    if (put != static_cast<int64_t>(kPiece)) {
      outcome.short_piece = piece;
      outcome.short_count = put;
      break;
    }
  }
  if (through_dos) {
    FileClose(handle);
    if (archive > 0) FileClose(archive);
  } else {
    close(fd);
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) outcome.length = info.st_size;
  std::string kept(static_cast<size_t>(outcome.length), '\0');
  int check = open(path.c_str(), O_RDONLY);
  outcome.kept_what_fitted = check >= 0 &&
                             read(check, kept.data(), kept.size()) == outcome.length &&
                             kept == data.substr(0, kept.size());
  if (check >= 0) close(check);
  unlink(path.c_str());
  return outcome;
}

// On a real small disk, the write that runs out of space is the one a direct
// write would find short; it reports that as DOS does, a short count (-1 at
// the file layer), and the file keeps exactly the bytes that fitted.  Also
// when the archive is read between the pieces, so that the gathered pieces are
// being written while the next ones come, and on a disk that fills only after
// space was set aside ahead of the pieces several times.
TEST(WriteBehind, FullDiskStopsTheSameWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const FullDiskCase cases[] = {
      {"1m", 2 << 20, false},
      {"1m", 2 << 20, true},
      {"3m", 5 << 20, true},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(std::string(c.size) + (c.reads_between ? ", reads between" : ""));
    TempTree tree;
    tree.WriteFile("archive.bin", Noise(300 * 1024, 5));
    const std::string disk = tree.Path("disk");
    tree.MakeFolder("disk");
    const std::string options = std::string("size=") + c.size + ",mode=0700";
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string reader = tree.Path("archive.bin");
    FullDiskOutcome direct = WriteUntilFull(disk, c, reader, false);
    FullDiskOutcome gathered = WriteUntilFull(disk, c, reader, true);
    const int err_no = sfx.err_no;
    umount2(disk.c_str(), MNT_DETACH);
    ASSERT_GT(direct.short_piece, 8u) << "the disk holds several pieces";
    EXPECT_EQ(gathered.short_piece, direct.short_piece);
    EXPECT_EQ(gathered.short_count, -1);
    EXPECT_EQ(err_no, ERRNO_ENOSPC);
    EXPECT_EQ(gathered.length, direct.length);
    EXPECT_TRUE(gathered.kept_what_fitted);
  }
}

// Runs a command line as a started program and waits for it to end.
void RunStarted(const std::string& command) {
  plat::UINT started = plat::WinExec(command.c_str(), plat::SW_SHOWNORMAL);
  ASSERT_GE(started, 32u) << command;
  while (plat::GetModuleUsage(static_cast<plat::HINSTANCE>(started)) > 0) usleep(1000);
}

// The space of deleted files is given back by the writing thread, but always
// before a program is started: on a small disk, what the program writes where
// the deleted files were fits.
TEST(WriteBehind, DeletedFilesHaveGivenTheirSpaceBackWhenAProgramStarts) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempTree tree;
  const std::string disk = tree.Path("disk");
  tree.MakeFolder("disk");
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string data = Noise(300 * 1024, 8);
  for (const char* name : {"/a.bin", "/b.bin"}) {
    plat::HFILE handle = FileOpen((disk + name).c_str(), kOutputFlags, kOutputPermission);
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(WritePieces(handle, data, kPiece));
    EXPECT_EQ(FileClose(handle), 0);
    EXPECT_EQ(RemoveFile((disk + name).c_str()), 0);
    EXPECT_EQ(FindEntry((disk + name).c_str()), -1) << "the name goes at once";
  }
  RunStarted("/bin/sh -c \"head -c 800000 /dev/zero > '" + disk + "/after.bin'\"");
  struct stat info;
  EXPECT_EQ(stat((disk + "/after.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 800000);
  umount2(disk.c_str(), MNT_DETACH);
}

// The run's own folder, held as the run holds it, for as long as the guard
// lives.
class HeldRunFolder {
 public:
  explicit HeldRunFolder(TempTree& tree) : path_(tree.Path("run")) {
    tree.MakeFolder("run");
    held_ = plat::HoldFolder(path_.c_str());
  }
  ~HeldRunFolder() { plat::ReleaseFolder(); }
  bool held() const { return held_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool held_ = false;
};

// Files closed in the run's own folder have their times set, the space set
// aside past their ends given back and their descriptors closed by the
// writing thread while the program goes on; a search, as the removal makes,
// finds each with its date, time and size.
TEST(WriteBehind, FilesClosedInTheRunsFolderAreWholeWhenSearched) {
  TempTree tree;
  HeldRunFolder run(tree);
  ASSERT_TRUE(run.held());
  const struct {
    const char* name;
    size_t size;
    uint16_t date, time;
  } files[] = {{"empty", 0, 0x5A21, 0x6000},
               {"one.piece", 1000, 0x5A22, 0x6001},
               {"some.pieces", 9000, 0x5A23, 0x6002},
               {"gathered.bin", 300 * 1024 + 7, 0x5A24, 0x6003}};
  for (const auto& file : files) {
    plat::HFILE handle = FileOpen(run.Path(file.name).c_str(), kOutputFlags, kOutputPermission);
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(WritePieces(handle, Noise(file.size, 3), kPiece));
    FileSetDateTime(handle, file.date, file.time);
    EXPECT_EQ(FileClose(handle), 0);
  }
  FindBlock block{};
  int found = 0;
  for (uint16_t result = FindFirst(run.Path("*.*").c_str(), 0, &block); result == 0;
       result = FindNext(&block)) {
    for (const auto& file : files) {
      if (std::string(block.name) != file.name) continue;
      ++found;
      // Copied out of the packed record, whose fields are not aligned.
      const uint16_t date = block.date, time = block.time;
      const uint32_t size = block.size;
      EXPECT_EQ(date, file.date) << file.name;
      EXPECT_EQ(time, file.time) << file.name;
      EXPECT_EQ(size, file.size) << file.name;
      struct stat info;
      ASSERT_EQ(stat(run.Path(file.name).c_str(), &info), 0);
      // No more blocks than the bytes need: what was set aside is given back.
      EXPECT_LE(static_cast<size_t>(info.st_blocks) * 512, file.size + 2 * 4096) << file.name;
    }
  }
  EXPECT_EQ(found, 4);
  EXPECT_EQ(tree.ReadFile("run/gathered.bin"), Noise(300 * 1024 + 7, 3));
}

// A finish that fails, as on a faulty device, is not lost: the next write of
// the program fails, once, and the writes after it go on.
TEST(WriteBehind, AFailedFinishFailsTheNextWrite) {
  TempTree tree;
  HeldRunFolder run(tree);
  ASSERT_TRUE(run.held());
  plat::SetLaterFileCallFailureForTest(true);
  plat::HFILE first = FileOpen(run.Path("first").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(WritePieces(first, Noise(5000, 4), kPiece));
  EXPECT_EQ(FileClose(first), 0);  // the close itself is left to the thread
  FindBlock block{};
  FindFirst(run.Path("*.*").c_str(), 0, &block);  // waits for the finish
  plat::SetLaterFileCallFailureForTest(false);
  plat::HFILE second = FileOpen(run.Path("second").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(second, 0);
  EXPECT_EQ(FileWrite(second, "abc", 3), -1);
  EXPECT_EQ(FileWrite(second, "abc", 3), 3);
  EXPECT_EQ(FileClose(second), 0);
}

size_t ThreadsOfThisProcess() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(tasks);
  return count;
}

// A program started while a file's pieces are being written finds no thread
// of ours beside the program's own, and the file still gets every piece.
TEST(WriteBehind, NoThreadRunsBesideAStartedProgram) {
  TempTree tree;
  plat::dos::StopWritingThread();  // left running by an earlier test
  const size_t threads_before = ThreadsOfThisProcess();
  const std::string data = Noise(3 << 20, 6);
  plat::HFILE handle = FileOpen(tree.Path("out.bin").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data.substr(0, 2 << 20), kPiece));
  ASSERT_TRUE(plat::dos::WritingThreadRuns());

  const std::string count = tree.Path("threads");
  RunStarted("/bin/sh -c \"ls /proc/$PPID/task | wc -l > '" + count + "'\"");
  EXPECT_EQ(std::stoul(tree.ReadFile("threads")), threads_before);

  ASSERT_TRUE(WritePieces(handle, data.substr(2 << 20), kPiece));
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(tree.ReadFile("out.bin"), data);
}

// A fork finds the writing thread ended, so that no lock of it can be held
// by a thread the child does not have; the child gathers the pieces of its
// own files.
TEST(WriteBehind, AForkedChildGathersItsOwnWrites) {
  TempTree tree;
  const std::string data = Noise(2 << 20, 7);
  plat::HFILE handle = FileOpen(tree.Path("parent.bin").c_str(), kOutputFlags, kOutputPermission);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WritePieces(handle, data, kPiece));
  ASSERT_EQ(FileClose(handle), 0);
  ASSERT_TRUE(plat::dos::WritingThreadRuns());

  const std::string child_path = tree.Path("child.bin");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);  // a child waiting for a thread that is not there ends here
    plat::HFILE child = FileOpen(child_path.c_str(), kOutputFlags, kOutputPermission);
    bool written = child > 0 && WritePieces(child, data, kPiece) && FileClose(child) == 0;
    _exit(written ? 0 : 1);
  }
  EXPECT_FALSE(plat::dos::WritingThreadRuns());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(tree.ReadFile("child.bin"), data);
  EXPECT_EQ(tree.ReadFile("parent.bin"), data);
}

// A process that ends while a file's pieces are being written (a display
// library may call exit when its connection breaks) ends cleanly: the thread
// finishes what it was given before anything it uses goes away.
TEST(WriteBehind, AnEndWhileWritingIsClean) {
  TempTree tree;
  // A buffer's worth of pieces straight through, three buffers of 256 KB, and
  // the piece that hands the third one over: the end comes while it is being
  // written.
  const std::string data = Noise((256 << 10) + 3 * (256 << 10) + kPiece, 9);
  const std::string path = tree.Path("ended.bin");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    plat::HFILE handle = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
    if (handle <= 0 || !WritePieces(handle, data, kPiece)) _exit(1);
    std::exit(0);  // with the file still open and its last pieces handed over
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // What was handed over before the end is in the file, in order.
  const std::string written = tree.ReadFile("ended.bin");
  EXPECT_EQ(written.size(), data.size() - kPiece);
  EXPECT_EQ(written, data.substr(0, written.size()));
}

// In a process that may start no thread (its user at the limit of its
// processes), what the writing thread would do is done in turn by the
// program: the program's own file is read ahead, and a file's pieces are
// gathered, with the same bytes in the end.
bool WorksWithoutAThread(const std::string& folder) {
  alarm(20);  // waiting for a thread that is not there ends here
  const struct rlimit one = {1, 1};
  if (setrlimit(RLIMIT_NPROC, &one) != 0) return false;
  pthread_t probe;
  if (pthread_create(
          &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
    pthread_join(probe, nullptr);
    return false;  // a thread could be had: nothing here would be tested
  }
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  std::ifstream in(self, std::ios::binary);
  const std::string own((std::istreambuf_iterator<char>(in)), {});
  plat::HFILE reader = FileOpen(self, kReadFlags);
  // Long enough a run that the file is read on ahead.
  if (reader <= 0 || own.size() < 1024 * 1024) return false;
  std::string seen(1024 * 1024, '\0');
  for (size_t at = 0; at < seen.size(); at += kPiece) {
    if (FileRead(reader, seen.data() + at, kPiece) != kPiece) return false;
  }
  const bool read_whole = FileClose(reader) == 0 && seen == own.substr(0, seen.size());

  const std::string data = Noise(600 * 1024 + 123, 10);
  const std::string path = folder + "/out.bin";
  plat::HFILE writer = FileOpen(path.c_str(), kOutputFlags, kOutputPermission);
  if (writer <= 0 || !WritePieces(writer, data, kPiece) || FileClose(writer) != 0) return false;
  std::ifstream back(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(back)), {});
  return read_whole && written == data && !plat::dos::WritingThreadRuns();
}

TEST(WriteBehind, WithoutAThreadTheProgramDoesItsWork) {
  TempTree tree;
  plat::dos::StopWritingThread();
  EXPECT_TRUE(AsOrdinaryUser(tree.root(), WorksWithoutAThread));
}

}  // namespace
}  // namespace fs_test
