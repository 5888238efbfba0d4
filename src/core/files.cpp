/*
 * Reads, lists, moves and replaces files, turning a std::error_code or errno into false, -1, an
 * empty result or a failed Status. Replacing is the involved path: write_atomic prepares the
 * folder, clears leftovers, fills and syncs a temporary, then renames it over the target. A file
 * lock ties the POSIX helpers together: create_temporary takes it and write_atomic keeps the
 * descriptor open past the rename, while remove_stale_temporaries deletes just what it manages to
 * lock. Without POSIX, a stream and a rename do the work with no locks.
 */
#include "core/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__) || defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZEL_HAVE_POSIX 1
#endif

namespace fs = std::filesystem;

namespace zel::files {

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::error_code ec;
  // Some standard libraries let a stream open a folder on POSIX systems, so a successful open
  // doesn't yet prove there is a file to read.
  if (fs::is_directory(path, ec)) return std::nullopt;
  // In blocks: the size the file has now is a hint, not a promise (it may grow or shrink).
  std::string data;
  // The last read usually comes up short and fails the stream, yet gcount still holds its bytes:
  // 70000 bytes arrive as 65536, then 4464. Testing the read alone would drop that tail.
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) data.append(block, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets the eof and fail bits as a matter of course, so just badbit tells a real
  // read error from a finished file.
  if (in.bad()) return std::nullopt;
  return data;
}

std::optional<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  std::vector<std::uint8_t> bytes(text->size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), text->data(), text->size());
  return bytes;
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::int64_t file_size(const fs::path& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  if (ec) return -1;
  return static_cast<std::int64_t>(n);
}

Status make_dirs(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || fs::is_directory(path, ec)) return Status::success();
  fs::create_directories(path, ec);
  // Another process may create the folder meanwhile, so an error counts only if there is still no
  // folder. The second error code keeps the first one's message intact for the failure text.
  std::error_code probe;
  if (ec && !fs::is_directory(path, probe)) {
    return Status::failure("não foi possível criar a pasta " + path.string() + ": " + ec.message());
  }
  return Status::success();
}

namespace {

// Temporary files of a save are named "<target>.<pid>-<count>.tmp" beside the target.
std::string temporary_name(const std::string& target, unsigned count) {
#ifdef ZEL_HAVE_POSIX
  const long pid = static_cast<long>(::getpid());
#else
  const long pid = 0;
#endif
  return target + "." + std::to_string(pid) + "-" + std::to_string(count) + ".tmp";
}

// Shared by all threads, so that simultaneous saves in one process draw different numbers; the pid
// separates processes.
std::atomic<unsigned> temporary_count{0};

#ifdef ZEL_HAVE_POSIX
// Whether `entry` is named as a temporary of a save of `target` (or is the single name older
// builds used).
bool is_temporary_of(const std::string& entry, const std::string& target) {
  if (entry == target + ".tmp") return true;
  const std::string head = target + ".";
  // The length test comes first so that the subtraction for the middle part can't wrap. For target
  // "a.json", the entry "a.json.12-3.tmp" has 15 characters; less 7 for the head and 4 for the
  // ending, the middle is "12-3".
  if (entry.size() <= head.size() + 4 || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - 4, 4, ".tmp") != 0) {
    return false;
  }
  // "<pid>-<count>" between them.
  const std::string middle = entry.substr(head.size(), entry.size() - head.size() - 4);
  const auto dash = middle.find('-');
  auto digits = [](const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Requiring digits on both sides of the first dash spares a user's own "a.json.bak.tmp", and
  // also "1-2-3", whose second half still holds a dash.
  return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

// Every writer holds a lock on its temporary file until it is done with it, and a killed
// writer's lock goes with it: a temporary that can be locked is a leftover, and goes.
void remove_stale_temporaries(const fs::path& folder, const std::string& target) {
  for (const std::string& entry : list_dir(folder)) {
    if (!is_temporary_of(entry, target)) continue;
    const fs::path candidate = folder / entry;
    // Close-on-exec matters for the lock as well: a flock lasts while any copy of its descriptor
    // is open, so a program started meanwhile could otherwise keep it held.
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // The attempt doesn't wait, so a busy writer's file is passed over, even one from another
    // thread here, as each open has its own lock. Device and inode are compared after locking
    // because the name may by then belong to a different file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::stat(candidate.c_str(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
      ::unlink(candidate.c_str());
    }
    ::close(fd);
  }
}

// Reads errno, so it has to run before any cleanup call that could overwrite it.
Status posix_error(const char* what, const fs::path& p) {
  return Status::failure(std::string(what) + " " + p.string() + ": " + std::strerror(errno));
}

// Creates this save's own temporary file and locks it; -1 with `error` set when it cannot.
int create_temporary(const fs::path& folder, const std::string& target, fs::path& tmp, Status& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A fresh number for each attempt; O_EXCL below refuses an existing name, such as one left by
    // a dead process whose pid was reused, and the loop moves on to the next.
    tmp = folder / temporary_name(target, temporary_count.fetch_add(1));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = posix_error("não foi possível gravar", tmp);
      return -1;
    }
    // Locked, and still the file of that name: a cleaner may have taken it in between.
    struct stat opened {};
    struct stat named {};
    // This lock waits. If a cleaner got there first, it unlinks the file and closes it; the lock
    // is then granted on a file without a name, stat or the inode test fails, and another attempt
    // starts.
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::stat(tmp.c_str(), &named) == 0 &&
        opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
      return fd;
    }
    ::close(fd);
  }
  error = Status::failure("não foi possível criar um arquivo temporário para " + (folder / target).string());
  return -1;
}
#endif

}  // namespace

Status write_atomic(const fs::path& path, std::string_view data) {
  // A path ending in a separator, such as "saves/", has no file name and is refused here too.
  if (path.empty() || !path.has_filename()) return Status::failure("caminho vazio");
  if (path.has_parent_path()) {
    Status made = make_dirs(path.parent_path());
    if (!made.ok) return made;
  }
  // A bare file name has an empty parent; "." gives the listing and the folder flush something to
  // open.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string target = path.filename().string();
#ifdef ZEL_HAVE_POSIX
  remove_stale_temporaries(folder, target);
  fs::path tmp;
  Status error;
  const int fd = create_temporary(folder, target, tmp, error);
  if (fd < 0) return error;
  // Builds the message first, while errno still belongs to the failed call, and unlinks before
  // closing so the lock covers the file until its name is gone.
  auto fail = [&](const char* what) {
    Status s = posix_error(what, tmp);
    ::unlink(tmp.c_str());
    ::close(fd);
    return s;
  };
  size_t done = 0;
  while (done < data.size()) {
    // write may accept fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // from `done`.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("erro ao gravar");
    }
    done += static_cast<size_t>(n);
  }
  // Must precede the rename, or a crash could leave the target's name on bytes that never reached
  // the disk. EINVAL means the file doesn't support syncing and is tolerated.
  if (::fsync(fd) != 0 && errno != EINVAL) return fail("erro ao gravar");
  // The rename puts these bytes in place whole; the folder's own entry is then flushed too.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Status s = posix_error("não foi possível substituir", path);
    ::unlink(tmp.c_str());
    ::close(fd);
    return s;
  }
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (::close(fd) != 0) return Status::failure("erro ao gravar " + path.string() + ": " + std::strerror(errno));
  return Status::success();
#else
  const fs::path tmp = folder / temporary_name(target, temporary_count.fetch_add(1));
  {
    // The inner scope closes the stream before the rename, since some systems refuse to rename an
    // open file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Status::failure("não foi possível gravar " + tmp.string());
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return Status::failure("erro ao gravar " + tmp.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return Status::failure("não foi possível substituir " + path.string() + ": " + ec.message());
  }
  return Status::success();
#endif
}

Status move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return Status::success();
  // An existing file at `to` is replaced, and a move between file systems fails instead of
  // copying.
  fs::rename(from, to, ec);
  if (ec) return Status::failure("não foi possível mover " + from.string() + ": " + ec.message());
  return Status::success();
}

Status remove(const fs::path& path) {
  std::error_code ec;
  // Removing a path that doesn't exist sets no error and so succeeds; a folder that still has
  // entries fails.
  fs::remove(path, ec);
  if (ec) return Status::failure("não foi possível remover " + path.string() + ": " + ec.message());
  return Status::success();
}

std::vector<std::string> list_dir(const fs::path& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error-code increment ends the loop on failure instead of throwing. Sorting afterwards is
  // needed because directory order is unspecified.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zel::files
