// Gathered writes: pieces past a file's first 256 KB are collected into a
// buffer behind space set aside with fallocate; a thread of their own sets the
// space aside ahead of the pieces and writes each full buffer while the next
// one fills.  Whatever else the program does with the file waits until all
// of it is written.  The same thread reads the program's own file ahead.
#include "platform/posix/dos/dos_write_behind.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat::dos {

namespace {

constexpr size_t kBehindSize = 256 * 1024;
// Files are written as they come up to the size of one buffer: setting space
// aside and giving the rest back costs more than the writes it saves until a
// file is large (on tmpfs the reservation clears the pages the writes then
// fill; on ext4 the cut at the end goes through the journal).  Measured on a
// tree of a few thousand files of some KB each, side by side: a run took a
// quarter less time on ext4, a few percent less on tmpfs.
constexpr uint32_t kDirectPieces = kBehindSize / 2048;
// Space is set aside in steps that grow with the file, so that a small file
// gives little back and a large one asks seldom.
constexpr off_t kFirstReserve = 16 * 1024;
constexpr off_t kLargestReserve = 1024 * 1024;
// Descriptors to close are handed to the thread in batches of this many.
constexpr size_t kCloseBatch = 32;

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t put = write(fd, data + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// A file-size limit is checked by the write, not by the reservation on every
// file system, so with one in force nothing is gathered.
bool FileSizeUnlimited() {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

off_t ReserveStep(off_t end) {
  if (end < kFirstReserve) return kFirstReserve;
  return end > kLargestReserve ? kLargestReserve : end;
}

// One host call for a file: setting [from, end) aside, writing a buffer at
// the descriptor's offset, reading ahead into `into` at `from` (with `read`),
// finishing a closed file (with `finish`), or (with none of them) closing the
// descriptor.
struct Job {
  bool reserve = false;
  bool finish = false;
  ClosedFile closed;
  int fd = -1;
  WriteOutcome* outcome = nullptr;
  ReadAhead* read = nullptr;
  off_t from = 0;
  off_t end = 0;
  const uint8_t* data = nullptr;
  uint8_t* into = nullptr;
  size_t count = 0;
};

// pread until `count` bytes or the end of the file; -1 with errno on an error
// before the first byte, as a read() of that much would report it.
ssize_t ReadAt(int fd, uint8_t* into, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, into + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

enum class Done { kMade, kFailed, kNotTried };

std::atomic<bool> late_failure = false;

// The calls of a closed file, each made even when one before it failed, so
// that the descriptor is closed whatever happens.
bool FinishFile(const ClosedFile& finish) {
  bool done = finish.allowed == nullptr || finish.allowed();
  if (done && finish.give_back) {
    struct stat info;
    done = fstat(finish.fd, &info) == 0 && ftruncate(finish.fd, info.st_size) == 0;
  }
  if (done && finish.set_times) done = futimens(finish.fd, finish.times) == 0;
  // Linux closes the descriptor even when close reports an error.
  const bool closed = close(finish.fd) == 0 || errno == EINTR;
  return done && closed;
}

Done Perform(const Job& job) {
  if (job.finish) {
    if (!FinishFile(job.closed)) late_failure = true;
    return Done::kMade;
  }
  if (job.read != nullptr) {
    ssize_t got = ReadAt(job.fd, job.into, job.count, job.from);
    job.read->error = got < 0 ? errno : 0;  // the job's own, until Record
    job.read->got = got;
    return got < 0 ? Done::kFailed : Done::kMade;
  }
  if (job.outcome == nullptr) {
    close(job.fd);
    return Done::kMade;
  }
  if (!job.reserve) return WriteAll(job.fd, job.data, job.count) ? Done::kMade : Done::kFailed;
  if (!FileSizeUnlimited()) return Done::kNotTried;
  return fallocate(job.fd, FALLOC_FL_KEEP_SIZE, job.from, job.end - job.from) == 0 ? Done::kMade
                                                                                   : Done::kFailed;
}

// Notes what a job came to in its file's outcome; under the thread's lock.
void Record(const Job& job, Done done) {
  if (job.read != nullptr) job.read->pending = false;
  if (job.outcome == nullptr) return;
  WriteOutcome& outcome = *job.outcome;
  if (!job.reserve) {
    --outcome.writing;
    if (done != Done::kMade) outcome.failed = true;
    return;
  }
  --outcome.reserving;
  // A refused reservation may still have set part of the space aside.
  if (done != Done::kNotTried) outcome.reserved = true;
  if (done == Done::kMade) {
    if (job.end > outcome.reserved_end) outcome.reserved_end = job.end;
  } else {
    outcome.refused = true;
  }
}

// The thread that makes the host calls behind the gathered pieces, one job
// after the other in the order given.  Started when first needed; where no
// thread can be had, each job is done at once by the caller.
class WritingThread {
 public:
  ~WritingThread() { Stop(); }

  // Queues jobs for the thread, which is woken once for them all.
  void Give(const Job* jobs, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
      const Job& job = jobs[i];
      (job.reserve ? job.outcome->reserving : job.outcome->writing) += 1;
      if (!thread_.joinable() && !Start()) {
        DoHere(job, lock);
        continue;
      }
      done_.wait(lock, [this] { return count_ < jobs_.size(); });
      jobs_[(first_ + count_) % jobs_.size()] = job;
      ++count_;
    }
    work_.notify_one();
  }

  // Waits until `ready` holds (it is tested under the lock, and may read the
  // outcomes).  A job not yet begun is done here rather than waited for: the
  // thread may not be running just now.  But closes and finishes, which
  // nothing waits on but the end, are left to the thread, woken for them.
  template <class Ready>
  void WaitUntil(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready()) {
      if (count_ == 0) {
        done_.wait(lock);
      } else if (ForLater(jobs_[first_])) {
        work_.notify_one();
        done_.wait(lock);
      } else {
        DoHere(Take(), lock);
      }
    }
  }

  // Closes `fd` in the thread, which is woken for a number of them at once.
  void CloseLater(int fd) {
    Job job;
    job.fd = fd;
    Later(job);
  }

  // Finishes a closed file in the thread, woken as for the closes.
  void FinishLater(const ClosedFile& finish) {
    Job job;
    job.fd = finish.fd;
    job.finish = true;
    job.closed = finish;
    std::unique_lock<std::mutex> lock(mutex_);
    ++finishing_;
    Later(job, lock);
  }

  // Waits until every file given to FinishLater is finished.
  void WaitForFinishes() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (finishing_ == 0) return;
    work_.notify_one();
    done_.wait(lock, [this] { return finishing_ == 0; });
  }

  // Queues a read ahead for the thread, which is woken for it.
  void GiveRead(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job.read->pending = true;
    if (!thread_.joinable() && !Start()) return DoHere(job, lock);
    done_.wait(lock, [this] { return count_ < jobs_.size(); });
    jobs_[(first_ + count_) % jobs_.size()] = job;
    ++count_;
    work_.notify_one();
  }

  // Waits until `read` is made.  Not yet begun, it is taken out of the queue
  // and made here at once: a read of another file than those written needs
  // nothing queued before it to be done first.
  void WaitForRead(ReadAhead& read) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; read.pending && i < count_; ++i) {
      if (jobs_[(first_ + i) % jobs_.size()].read != &read) continue;
      const Job job = jobs_[(first_ + i) % jobs_.size()];
      for (size_t k = i; k + 1 < count_; ++k) {
        jobs_[(first_ + k) % jobs_.size()] = jobs_[(first_ + k + 1) % jobs_.size()];
      }
      --count_;
      DoHere(job, lock);
    }
    done_.wait(lock, [&read] { return !read.pending; });
  }

  // Does a job at once, in the caller's thread.
  void Do(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    (job.reserve ? job.outcome->reserving : job.outcome->writing) += 1;
    DoHere(job, lock);
  }

  // Drops the reservations for `outcome` that are not yet begun.
  void DropReservations(WriteOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
      const Job& job = jobs_[(first_ + i) % jobs_.size()];
      if (job.reserve && job.outcome == &outcome) {
        --outcome.reserving;
      } else {
        jobs_[(first_ + kept++) % jobs_.size()] = job;
      }
    }
    count_ = kept;
  }

  void Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
    work_.notify_one();
    lock.unlock();
    thread_.join();
    lock.lock();
    stop_ = false;
  }

  bool Runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable();
  }

  // The two buffers of the file being gathered (only one file is gathered at
  // a time): one gathers while the other is being written.  Kept for the next
  // file, so that no file pays for fresh memory; members, so that they outlast
  // the thread, which the destructor ends first.
  uint8_t* Buffer(int which) {
    if (!buffers_[which]) buffers_[which] = std::make_unique<uint8_t[]>(kBehindSize);
    return buffers_[which].get();
  }

 private:
  // Starts the thread with every signal blocked, so that signals still reach
  // the program's own thread; under the lock.
  bool Start() {
    static const bool forks_stop_it = pthread_atfork(StopBeforeFork, nullptr, nullptr) == 0;
    if (!forks_stop_it) return false;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return count_ > 0 || stop_; });
      if (count_ == 0) return;  // asked to stop, and nothing is left to do
      DoHere(Take(), lock);
    }
  }

  // Does a job counted in its outcome already; called and returns under
  // the lock, which it does not hold meanwhile.
  void DoHere(const Job& job, std::unique_lock<std::mutex>& lock) {
    // After a failed write nothing more of that file is written, as a write
    // made at once would have stopped there too.
    const bool skip = job.outcome != nullptr && !job.reserve && job.outcome->failed;
    lock.unlock();
    Done done = skip ? Done::kFailed : Perform(job);
    lock.lock();
    Record(job, done);
    if (job.finish) --finishing_;
    done_.notify_all();
  }

  // The first job not yet begun, taken off the queue; under the lock.
  Job Take() {
    Job job = jobs_[first_];
    first_ = (first_ + 1) % jobs_.size();
    --count_;
    return job;
  }

  // Queues a job that is done some time before the thread ends; the thread
  // is woken for a number of them at once.  Where no thread can be had it is
  // done here.
  void Later(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    Later(job, lock);
  }

  void Later(const Job& job, std::unique_lock<std::mutex>& lock) {
    if (!thread_.joinable() && !Start()) return DoHere(job, lock);
    done_.wait(lock, [this] { return count_ < jobs_.size(); });
    jobs_[(first_ + count_) % jobs_.size()] = job;
    if (++count_ >= kCloseBatch) work_.notify_one();
  }

  static bool ForLater(const Job& job) {
    return job.finish || (job.outcome == nullptr && job.read == nullptr);
  }

  static void StopBeforeFork();

  std::mutex mutex_;
  std::condition_variable work_;  // a job was given, or the thread is to stop
  std::condition_variable done_;  // a job was done
  std::array<Job, 2 * kCloseBatch> jobs_;
  size_t first_ = 0;
  size_t count_ = 0;
  size_t finishing_ = 0;  // closed files given and not yet finished
  bool stop_ = false;
  std::thread thread_;
  std::unique_ptr<uint8_t[]> buffers_[2];
};

WritingThread& Writer() {
  static WritingThread writer;
  return writer;
}

void WritingThread::StopBeforeFork() {
  Writer().Stop();
}

// Waits until nothing given for w is left undone.
void WaitForAll(WriteBehind& w) {
  Writer().WaitUntil([&w] { return w.outcome.reserving == 0 && w.outcome.writing == 0; });
}

// The request for the space from what was asked for so far up to `end`.
Job ReserveUpTo(int fd, WriteBehind& w, off_t end) {
  Job job;
  job.reserve = true;
  job.fd = fd;
  job.outcome = &w.outcome;
  job.from = w.asked_end;
  job.end = end;
  w.asked_end = end;
  return job;
}

// Sets aside, here and now, the space up to a step past `end`.
void ReserveNow(int fd, WriteBehind& w, off_t end) {
  Writer().Do(ReserveUpTo(fd, w, end + ReserveStep(end)));
}

uint8_t* Buffer(int which) {
  return Writer().Buffer(which);
}

// Writes the current buffer here and now; false on a host error.
bool WriteCurrent(int fd, WriteBehind& w) {
  bool written = w.length == 0 || WriteAll(fd, Buffer(w.current), w.length);
  w.start += static_cast<off_t>(w.length);
  w.length = 0;
  if (!written) w.failed = true;
  return written;
}

// Hands the full current buffer to the thread and gathers into the other one,
// once that one is written; with it goes the request for the space that the
// buffer after next will need, so that it is there when the pieces come.
// False when an earlier write failed.
bool HandOver(int fd, WriteBehind& w) {
  bool failed = false, reserving = false;
  Writer().WaitUntil([&w, &failed, &reserving] {
    failed = w.outcome.failed;
    reserving = w.outcome.reserving > 0;
    return w.outcome.writing == 0;
  });
  if (failed) return false;
  Job jobs[2];
  jobs[0].fd = fd;
  jobs[0].outcome = &w.outcome;
  jobs[0].data = Buffer(w.current);
  jobs[0].count = w.length;
  w.start += static_cast<off_t>(w.length);
  w.length = 0;
  w.current ^= 1;
  size_t n = 1;
  const off_t ahead = w.start + 2 * static_cast<off_t>(kBehindSize);
  if (!reserving && w.asked_end < ahead) jobs[n++] = ReserveUpTo(fd, w, ahead);
  Writer().Give(jobs, n);
  return true;
}

enum class Space { kThere, kRefused, kFailed };

// Waits until [.., end) is set aside; sets it aside here when nothing asked
// for can still bring it.  Space once set aside stays, so a piece that fits
// in what was seen set aside needs no word with the thread.
Space WaitForSpace(int fd, WriteBehind& w, off_t end) {
  if (end <= w.space_end && !w.outcome.failed.load(std::memory_order_relaxed)) {
    return Space::kThere;
  }
  for (;;) {
    bool refused = false, failed = false, reserving = false;
    off_t reserved_end = 0;
    Writer().WaitUntil([&] {
      const WriteOutcome& o = w.outcome;
      refused = o.refused;
      failed = o.failed;
      reserving = o.reserving > 0;
      reserved_end = o.reserved_end;
      return refused || failed || reserved_end >= end || !reserving;
    });
    w.space_end = reserved_end;
    if (failed) return Space::kFailed;
    if (refused) return Space::kRefused;
    if (reserved_end >= end) return Space::kThere;
    ReserveNow(fd, w, end);
  }
}

}  // namespace

Gathered GatherWrite(int fd, WriteBehind& w, const uint8_t* data, size_t count) {
  if (w.failed) return Gathered::kFailed;
  if (w.refused || count > kBehindSize) return Gathered::kWriteDirectly;
  if (!w.gathering) {
    if (++w.direct_writes <= kDirectPieces) return Gathered::kWriteDirectly;
    w.start = lseek(fd, 0, SEEK_CUR);
    if (w.start < 0) {
      w.refused = true;
      return Gathered::kWriteDirectly;
    }
    w.gathering = true;
    w.asked_end = w.start;
  }
  if (w.length + count > kBehindSize && !HandOver(fd, w)) {
    w.failed = true;
    return Gathered::kFailed;
  }
  switch (WaitForSpace(fd, w, w.start + static_cast<off_t>(w.length + count))) {
    case Space::kThere:
      break;
    case Space::kFailed:
      w.failed = true;
      return Gathered::kFailed;
    case Space::kRefused:
      // Everything before this piece is written first; it and the rest go
      // straight through.
      w.refused = true;
      WaitForAll(w);
      if (w.outcome.failed) w.failed = true;
      return !w.failed && WriteCurrent(fd, w) ? Gathered::kWriteDirectly : Gathered::kFailed;
  }
  std::memcpy(Buffer(w.current) + w.length, data, count);
  w.length += count;
  return Gathered::kTaken;
}

bool SettleWrites(int fd, WriteBehind& w, bool* give_back) {
  Writer().DropReservations(w.outcome);  // space no piece will need
  WaitForAll(w);
  // Nothing is left for the thread: the outcome is this thread's alone now.
  if (w.outcome.failed) w.failed = true;
  bool written = !w.failed && WriteCurrent(fd, w);
  w.length = 0;  // after a failure what is left is dropped
  if (give_back != nullptr) {
    *give_back = w.outcome.reserved;
  } else if (w.outcome.reserved) {
    // Cutting the file to its own length gives back what was set aside past
    // it (and what a refused reservation may have left there).
    struct stat info;
    if (fstat(fd, &info) == 0) ftruncate(fd, info.st_size);
  }
  w.outcome.Reset();
  w.gathering = false;
  w.asked_end = 0;
  w.space_end = 0;
  return written && !w.failed;
}

void CloseInThread(int fd) {
  Writer().CloseLater(fd);
}

void FinishInThread(const ClosedFile& finish) {
  Writer().FinishLater(finish);
}

void WaitForFinishes() {
  Writer().WaitForFinishes();
}

bool TakeLateFailure() {
  return late_failure.exchange(false);
}

void ReadInThread(int fd, uint8_t* into, size_t count, off_t offset, ReadAhead& read) {
  Job job;
  job.fd = fd;
  job.read = &read;
  job.into = into;
  job.count = count;
  job.from = offset;
  Writer().GiveRead(job);
}

void WaitForRead(ReadAhead& read) {
  Writer().WaitForRead(read);
}

void StopWritingThread() {
  Writer().Stop();
}

bool WritingThreadRuns() {
  return Writer().Runs();
}

}  // namespace plat::dos
