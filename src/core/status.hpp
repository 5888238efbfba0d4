#pragma once
// The result of an operation that can fail: ok, or an error text for the caller to report.
#include <string>
#include <utility>

namespace zel {

struct Status {
  bool ok = true;
  std::string error;

  static Status success() { return {}; }
  static Status failure(std::string message) { return {false, std::move(message)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace zel
