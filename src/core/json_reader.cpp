#include "core/json_reader.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.hpp"

namespace zel::json {

namespace {

// Bytes that end a plain run inside a quoted text: the closing quote, an escape, a control
// character or the start of a multi-byte sequence.
constexpr auto TEXT_STOPS = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c) stops[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
  return stops;
}();

class Reader {
 public:
  Reader(std::string_view text, ReaderSink& sink)
      : _p(text.data()), _end(text.data() + text.size()), _sink(sink) {}

  bool run() {
    if (_end - _p >= 3 && static_cast<unsigned char>(_p[0]) == 0xEF && static_cast<unsigned char>(_p[1]) == 0xBB &&
        static_cast<unsigned char>(_p[2]) == 0xBF) {
      _p += 3;
    }
    // Containers open around the current place ('{' or '['), kept here rather than on the call
    // stack so that nesting costs no recursion; `first` while the innermost one has no member yet.
    std::vector<char> open;
    bool first = false;
    skip_space();
    if (!value(open, first)) return false;
    while (!open.empty()) {
      skip_space();
      if (_p == _end) return false;
      const char close = open.back() == '{' ? '}' : ']';
      if (*_p == close) {
        ++_p;
        open.pop_back();
        first = false;
        if (!(close == '}' ? _sink.end_object() : _sink.end_array())) return false;
        continue;
      }
      if (!first) {
        if (*_p != ',') return false;
        ++_p;
        skip_space();
      }
      first = false;
      if (open.back() == '{' && !member_key()) return false;
      if (!value(open, first)) return false;
    }
    skip_space();
    // A NUL byte ends the text, as it does for the document parser.
    return _p == _end || *_p == '\0';
  }

 private:
  void skip_space() {
    while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
  }

  // A key and its colon; the place is at the key's quote.
  bool member_key() {
    if (_p == _end || *_p != '"' || !text()) return false;
    if (!_sink.key(_text)) return false;
    skip_space();
    if (_p == _end || *_p != ':') return false;
    ++_p;
    skip_space();
    return true;
  }

  // One value; a container is only opened (pushed on `open`, `first` set).
  bool value(std::vector<char>& open, bool& first) {
    if (_p == _end) return false;
    switch (*_p) {
      case '{':
      case '[':
        open.push_back(*_p);
        first = true;
        return *_p++ == '{' ? _sink.start_object() : _sink.start_array();
      case '"':
        return text() && _sink.string(_text);
      case 't':
        return literal("true") && _sink.boolean(true);
      case 'f':
        return literal("false") && _sink.boolean(false);
      case 'n':
        return literal("null") && _sink.null();
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(_end - _p) < word.size() || std::string_view(_p, word.size()) != word) return false;
    _p += word.size();
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = _p;
    const char* p = _p;
    const bool negative = p != _end && *p == '-';
    if (negative) ++p;
    if (p == _end || !digit(*p)) return false;
    if (*p == '0') {
      ++p;
    } else {
      while (p != _end && digit(*p)) ++p;
    }
    bool whole = true;
    if (p != _end && *p == '.') {
      ++p;
      if (p == _end || !digit(*p)) return false;
      while (p != _end && digit(*p)) ++p;
      whole = false;
    }
    if (p != _end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != _end && (*p == '+' || *p == '-')) ++p;
      if (p == _end || !digit(*p)) return false;
      while (p != _end && digit(*p)) ++p;
      whole = false;
    }
    _p = p;
    if (whole) {
      // Up to 64 bits: signed when negative, unsigned otherwise; beyond, a real.
      std::uint64_t magnitude = 0;
      bool fits = true;
      for (const char* d = start + (negative ? 1 : 0); d != p; ++d) {
        const std::uint64_t digit_value = static_cast<std::uint64_t>(*d - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit_value) / 10) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + digit_value;
      }
      if (fits && !negative) return _sink.number_unsigned(magnitude);
      if (fits && magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return _sink.number_integer(magnitude == 0 ? 0 : static_cast<std::int64_t>(0 - magnitude));
      }
    }
    // The grammar above was checked, so the text only fails to read when out of range: then
    // underflow reads as the nearest double (zero or a subnormal); overflow is refused below.
    double real = 0.0;
    if (!parse_double(std::string_view(start, std::size_t(p - start)), real)) {
      const std::string token(start, p);
      real = std::strtod(token.c_str(), nullptr);
    }
    if (!std::isfinite(real)) return false;
    return _sink.number_float(real);
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when malformed.
  long code_unit() {
    if (_end - _p < 4) return -1;
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(_p[i]);
      if (d < 0) return -1;
      unit = unit * 16 + d;
    }
    _p += 4;
    return unit;
  }

  void put_code_point(unsigned long cp) {
    if (cp < 0x80) {
      _text.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      _text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      _text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      _text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      _text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      _text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      _text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      _text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      _text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      _text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // The length of a well-formed UTF-8 sequence starting at `p` (RFC 3629), else 0.
  std::size_t utf8_sequence(const char* p) const {
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
    const std::ptrdiff_t left = _end - p;
    const unsigned char b0 = byte(0);
    auto cont = [&](std::ptrdiff_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return i < left && byte(i) >= lo && byte(i) <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  // A quoted text into `_text`; the place is at its opening quote.
  bool text() {
    ++_p;
    _text.clear();
    while (true) {
      const char* run = _p;
      while (_p != _end && !TEXT_STOPS[static_cast<unsigned char>(*_p)]) ++_p;
      _text.append(run, _p);
      if (_p == _end) return false;
      const auto c = static_cast<unsigned char>(*_p);
      if (c == '"') {
        ++_p;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = utf8_sequence(_p);
        if (n == 0) return false;
        _text.append(_p, n);
        _p += n;
        continue;
      }
      // An escape.
      if (++_p == _end) return false;
      const char e = *_p++;
      switch (e) {
        case '"': _text.push_back('"'); break;
        case '\\': _text.push_back('\\'); break;
        case '/': _text.push_back('/'); break;
        case 'b': _text.push_back('\b'); break;
        case 'f': _text.push_back('\f'); break;
        case 'n': _text.push_back('\n'); break;
        case 'r': _text.push_back('\r'); break;
        case 't': _text.push_back('\t'); break;
        case 'u': {
          const long unit = code_unit();
          if (unit < 0) return false;
          unsigned long cp = static_cast<unsigned long>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one.
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return false;
            _p += 2;
            const long low = code_unit();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) + (static_cast<unsigned long>(low) - 0xDC00);
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
          }
          put_code_point(cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  const char* _p;
  const char* _end;
  ReaderSink& _sink;
  std::string _text;
};

}  // namespace

bool read_text(std::string_view text, ReaderSink& sink) { return Reader(text, sink).run(); }

}  // namespace zel::json
