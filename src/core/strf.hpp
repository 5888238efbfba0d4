#pragma once
// printf-style formatting into a std::string, for the system's "%s" message templates.
#include <string>

namespace zel {

[[gnu::format(printf, 1, 2)]] std::string strf(const char* fmt, ...);

}  // namespace zel
