#include "core/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__) || defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <unistd.h>
#define ZEL_HAVE_POSIX 1
#endif

namespace fs = std::filesystem;

namespace zel::files {

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

std::optional<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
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
  std::error_code probe;
  if (ec && !fs::is_directory(path, probe)) {
    return Status::failure("não foi possível criar a pasta " + path.string() + ": " + ec.message());
  }
  return Status::success();
}

Status write_atomic(const fs::path& path, std::string_view data) {
  if (path.empty()) return Status::failure("caminho vazio");
  if (path.has_parent_path()) {
    Status made = make_dirs(path.parent_path());
    if (!made.ok) return made;
  }
  fs::path tmp = path;
  tmp += ".tmp";
#ifdef ZEL_HAVE_POSIX
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return Status::failure("não foi possível gravar " + tmp.string() + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return Status::failure("erro ao gravar " + tmp.string() + ": " + err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    std::string err = std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return Status::failure("erro ao gravar " + tmp.string() + ": " + err);
  }
  if (::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::failure("erro ao gravar " + tmp.string() + ": " + err);
  }
#else
  {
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
#endif
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return Status::failure("não foi possível substituir " + path.string() + ": " + ec.message());
  }
  return Status::success();
}

Status move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(from, ec)) return Status::success();
  fs::rename(from, to, ec);
  if (ec) return Status::failure("não foi possível mover " + from.string() + ": " + ec.message());
  return Status::success();
}

Status remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return Status::failure("não foi possível remover " + path.string() + ": " + ec.message());
  return Status::success();
}

std::vector<std::string> list_dir(const fs::path& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zel::files
