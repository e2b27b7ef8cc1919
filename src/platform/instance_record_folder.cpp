/*
 * Lets running copies of the program find each other through locked files in a per-user folder.
 * open() goes from the runtime folder down to the records folder by descriptor and returns an
 * object that holds the folder's lock. While that object lives, enter() writes and locks this
 * process's record, and running() sorts the other records into live copies and leftovers; the
 * folder's lock keeps either from meeting a half-written record. An Entry owns a descriptor of its
 * own, so its record stays locked after the folder is let go.
 */
#include "platform/instance_record_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/app_identity.h"
#include "platform/process/process_look.h"

namespace orva {
namespace {

// A record is three short lines; anything longer is not one.
constexpr std::size_t kRecordLimit = 16 * 1024;
constexpr auto kInstanceLockRetry = std::chrono::milliseconds(5);

// A folder that is this user's and that nobody else may enter or write.
bool isPrivateInstanceBase(int descriptor) {
  // Group and other bits must all be clear: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
  // fails. This folder is only judged, not narrowed, unlike the two made below it.
  struct stat facts {};
  return ::fstat(descriptor, &facts) == 0 && S_ISDIR(facts.st_mode) &&
         facts.st_uid == ::geteuid() && (facts.st_mode & 077) == 0;
}

// Opens (making it when missing) a folder of ours inside `parent`, without following a link; one
// of ours with a wider mode is narrowed to 0700.
int openOwnInstanceFolder(int parent, const char* name) {
  // EEXIST is no failure here: the open and the checks that follow decide whether what bears the
  // name will do.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  const int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat facts {};
  // The checks look at the open descriptor, not the name, so the folder judged is the one used
  // even if the name is changed meanwhile. Mode 0755 leaves 055 under the mask and is narrowed.
  if (::fstat(descriptor, &facts) != 0 || facts.st_uid != ::geteuid() ||
      ((facts.st_mode & 077) != 0 && ::fchmod(descriptor, 0700) != 0)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// flock() has no time limit of its own, so this polls without blocking. The first try comes before
// the clock is looked at, so a patience of zero still gets one; the steady clock keeps a change of
// the wall clock from stretching the wait.
bool lockInstanceFolderWithin(int descriptor, std::chrono::milliseconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(kInstanceLockRetry);
  }
}

std::optional<pid_t> instancePidOfName(std::string_view name) {
  // Takes only names that std::to_string would give a positive id: "407" builds up as 4, 40, 407,
  // while "0407", "." and ".." are turned away. Nine digits reach 999999999 at most, which fits a
  // 32-bit pid_t, so the sum cannot overflow.
  if (name.empty() || name.size() > 9 || name.front() == '0') return std::nullopt;
  pid_t pid = 0;
  for (const char digit : name) {
    if (digit < '0' || digit > '9') return std::nullopt;
    pid = pid * 10 + (digit - '0');
  }
  return pid;
}

std::optional<std::string> readInstanceRecordText(int descriptor) {
  std::string text;
  char buffer[4096];
  for (;;) {
    // The offset is the count of bytes read so far, so the descriptor's own position plays no
    // part.
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kRecordLimit) return std::nullopt;
  }
}

bool writeWholeInstanceRecord(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        ::pwrite(descriptor, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    // A short write goes round again from `done`; a write of nothing counts as failure, else the
    // loop could spin for ever.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Whether the process a locked record names is the copy that wrote it.
bool isTheRecordedInstance(const InstanceRecord& record) {
  // Signal 0 delivers nothing and only asks whether the process exists and may be signalled. A
  // held lock is not proof enough, since a child that inherited the descriptor can keep it after
  // the writer has gone.
  if (::kill(record.pid, 0) != 0) return false;
  const auto executable = ProcessLook::startedFrom(record.pid);
  const auto bundle = record.bundle.lexically_normal().string();
  // The added slash makes the match end at a folder: bundle "/opt/orva" takes "/opt/orva/bin/x"
  // but not "/opt/orva-old/bin/x".
  if (!executable || !executable->string().starts_with(bundle + "/")) return false;
  return ProcessLook::startTicksOf(record.pid) == record.startTicks;
}

}  // namespace

std::string_view InstanceRecordFolder::describe(Failure failure) {
  switch (failure) {
    case Failure::noRuntimeFolder: return "no runtime folder (XDG_RUNTIME_DIR)";
    case Failure::notPrivate: return "the runtime folder is not this user's alone";
    case Failure::cannotCreate: return "the instance folder cannot be made";
    case Failure::busy: return "the instance folder stayed locked";
  }
  return "the instance folder cannot be used";
}

std::optional<std::filesystem::path> InstanceRecordFolder::runtimeFolder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  // An empty value fails here too, as its first character is the terminator.
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::variant<InstanceRecordFolder, InstanceRecordFolder::Failure> InstanceRecordFolder::open(
    const std::optional<std::filesystem::path>& runtime, std::chrono::milliseconds patience) {
  if (!runtime || !runtime->is_absolute()) return Failure::noRuntimeFolder;
  const int base = ::open(runtime->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return Failure::noRuntimeFolder;
  if (!isPrivateInstanceBase(base)) {
    ::close(base);
    return Failure::notPrivate;
  }
  const std::string appName(kBundleIdentifier);
  const int app = openOwnInstanceFolder(base, appName.c_str());
  ::close(base);
  if (app < 0) return Failure::cannotCreate;
  const int instances = openOwnInstanceFolder(app, "instances");
  ::close(app);
  if (instances < 0) return Failure::cannotCreate;
  // The lock belongs to this open descriptor, so passing it to the returned object keeps the lock
  // held until that object closes it.
  if (!lockInstanceFolderWithin(instances, patience)) {
    ::close(instances);
    return Failure::busy;
  }
  return InstanceRecordFolder(instances, *runtime / appName / "instances");
}

// The source is left with -1, so its destructor closes nothing and the lock moves over unbroken.
InstanceRecordFolder::InstanceRecordFolder(InstanceRecordFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

InstanceRecordFolder::~InstanceRecordFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);  // the folder's lock goes with it
}

std::optional<InstanceRecordFolder::Entry> InstanceRecordFolder::enter(const InstanceRecord& own) {
  const auto name = std::to_string(own.pid);
  // O_EXCL is left out on the first try so that an unlocked leftover of an earlier process with
  // this id is reused; the truncation below clears its old text.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int descriptor = ::openat(descriptor_, name.c_str(), kFlags, 0600);
  if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // A record under this id that something still holds (a process this id belonged to before
    // left a child with it): this copy's own record is a new file.
    ::close(descriptor);
    ::unlinkat(descriptor_, name.c_str(), 0);
    descriptor = ::openat(descriptor_, name.c_str(), kFlags | O_EXCL, 0600);
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      ::close(descriptor);
      descriptor = -1;
    }
  }
  if (descriptor < 0) return std::nullopt;
  struct stat facts {};
  // The mode given to openat() counts only for a file it creates, so fchmod() sets it on a reused
  // one as well. When a step fails, the name is deleted so that no partial record stays behind.
  if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      ::fchmod(descriptor, 0600) != 0 || ::ftruncate(descriptor, 0) != 0 ||
      !writeWholeInstanceRecord(descriptor, own.text())) {
    ::close(descriptor);
    ::unlinkat(descriptor_, name.c_str(), 0);
    return std::nullopt;
  }
  return Entry(descriptor, path_ / name);
}

std::vector<InstanceRecord> InstanceRecordFolder::running(pid_t self) {
  std::vector<InstanceRecord> records;
  // Opening "." anew gives the listing a read position of its own, so each call starts at the
  // first entry, and closing it does not release the lock held through descriptor_.
  const int listing = ::openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (folder == nullptr) {
    // fdopendir() takes over the descriptor only when it succeeds.
    if (listing >= 0) ::close(listing);
    return records;
  }
  while (const dirent* item = ::readdir(folder)) {
    const std::string_view name = item->d_name;
    const auto pid = instancePidOfName(name);
    if (!pid || *pid == self) continue;
    // O_NONBLOCK keeps a FIFO under a numeric name from stalling the open; the check for a regular
    // file then skips it.
    const int descriptor =
        ::openat(descriptor_, item->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) continue;
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      ::close(descriptor);
      continue;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: its process has ended. The folder's lock keeps a new copy from
      // entering under this name meanwhile.
      ::unlinkat(descriptor_, item->d_name, 0);
      ::close(descriptor);
      continue;
    }
    const auto text = readInstanceRecordText(descriptor);
    ::close(descriptor);
    auto record = text ? InstanceRecord::parse(*text) : std::nullopt;
    if (!record || record->pid != *pid || !isTheRecordedInstance(*record)) continue;
    record->bundle = record->bundle.lexically_normal();
    records.push_back(std::move(*record));
  }
  ::closedir(folder);
  return records;
}

InstanceRecordFolder::Entry::Entry(int descriptor, std::filesystem::path file)
    : descriptor_(descriptor), file_(std::move(file)) {}

InstanceRecordFolder::Entry::Entry(Entry&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), file_(std::move(other.file_)) {}

InstanceRecordFolder::Entry& InstanceRecordFolder::Entry::operator=(Entry&& other) noexcept {
  // Moving an entry onto itself would otherwise close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    file_ = std::move(other.file_);
  }
  return *this;
}

InstanceRecordFolder::Entry::~Entry() {
  // Closing gives up the lock but leaves the file, which a later running() in another copy can
  // then clear away.
  if (descriptor_ >= 0) ::close(descriptor_);
}

void InstanceRecordFolder::Entry::remove() {
  if (descriptor_ < 0) return;
  std::error_code ignored;
  // The file is deleted while its lock is still held, and -1 afterwards makes a second call, or
  // the destructor, do nothing.
  std::filesystem::remove(file_, ignored);
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace orva
