#include "core/json_text.h"

#include <QStringView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace core {
namespace {

// The text being written: appends without the checks of a shared string, and grows by realloc,
// which moves a large buffer without copying it.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { std::free(data_); }

  void append(const char* text, qsizetype n) {
    if (n <= 0) return;
    room(n);
    std::memcpy(data_ + size_, text, static_cast<std::size_t>(n));
    size_ += n;
  }
  void append(qsizetype n, char c) {
    if (n <= 0) return;
    room(n);
    std::memset(data_ + size_, c, static_cast<std::size_t>(n));
    size_ += n;
  }
  TextBuffer& operator+=(char c) {
    room(1);
    data_[size_++] = c;
    return *this;
  }
  TextBuffer& operator+=(const char* text) {
    append(text, static_cast<qsizetype>(std::strlen(text)));
    return *this;
  }

  const char* data() const { return data_; }
  qsizetype size() const { return size_; }

 private:
  void room(qsizetype n) {
    if (capacity_ - size_ >= n) return;
    const qsizetype wanted = std::max<qsizetype>({capacity_ * 2, size_ + n, 4096});
    char* grown = static_cast<char*>(std::realloc(data_, static_cast<std::size_t>(wanted)));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = wanted;
  }

  char* data_ = nullptr;
  qsizetype size_ = 0;
  qsizetype capacity_ = 0;
};

template <typename Out>
void writeString(Out& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const char* const data = s.data();
  const qsizetype size = static_cast<qsizetype>(s.size());
  qsizetype clean = 0;  // start of the run of characters that need no escape
  for (qsizetype i = 0; i < size; ++i) {
    // Eight bytes at a time while none of them is a control character, '"' or '\\'.
    while (size - i >= 8) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      const std::uint64_t quotes = word ^ (kOnes * '"');
      const std::uint64_t slashes = word ^ (kOnes * '\\');
      const std::uint64_t special = ((word - kOnes * 0x20) & ~word) | ((quotes - kOnes) & ~quotes) |
                                    ((slashes - kOnes) & ~slashes);
      if ((special & kHighs) != 0) break;
      i += 8;
    }
    if (i >= size) break;
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(data + clean, i - clean);
    clean = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(data + clean, size - clean);
  out += '"';
}

// Keys in the order of their UTF-16 code units (not of their UTF-8 bytes, which differ above
// U+FFFF against U+E000..U+FFFF).
bool utf16Less(const std::string& a, const std::string& b) {
  return QString::fromStdString(a) < QString::fromStdString(b);
}

template <typename Out, typename Integer>
void appendInteger(Out& out, Integer value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr - buf);
}

// Appends doubleText(value).
template <typename Out>
void appendDouble(Out& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, then ECMAScript's layout of digits d1..dk and exponent n
  // (value = 0.d1..dk x 10^n).
  char sci[64];
  const auto res =
      std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  const char* e = std::find(static_cast<const char*>(sci), static_cast<const char*>(res.ptr), 'e');
  char digits[32];
  int k = 0;
  for (const char* p = sci; p != e; ++p) {
    if (*p != '.') digits[k++] = *p;
  }
  while (k > 1 && digits[k - 1] == '0') --k;
  int exp10 = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, res.ptr, exp10);
  const int n = exp10 + 1;
  if (std::signbit(value)) out += '-';
  if (k <= n && n <= 21) {
    out.append(digits, k);
    out.append(n - k, '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out.append(digits, n);
    out += '.';
    out.append(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out.append(digits, k);
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits + 1, k - 1);
    }
    out += 'e';
    out += (n - 1) >= 0 ? '+' : '-';
    appendInteger(out, std::abs(n - 1));
  }
}

// Writes one value. Containers are walked with a stack of our own rather than by recursion, so
// that no value, however deep, can exhaust the call stack.
template <typename Out>
void write(Out& out, const Json& root, JsonLayout layout) {
  using Member = Json::object_t::value_type;
  const bool indented = layout == JsonLayout::Indented;
  auto newline = [&](std::size_t d) {
    out += '\n';
    out.append(static_cast<qsizetype>(d) * 2, ' ');
  };
  // An open array or object: the index of its next element or member; an object written in
  // canonical order walks its members through `sorted`.
  struct Frame {
    const Json* value;
    std::size_t next = 0;
    std::vector<const Member*> sorted{};
  };
  std::vector<Frame> open;

  // Writes a scalar or an empty container whole; opens any other container.
  auto begin = [&](const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
      case Json::value_t::binary:
        out += "null";
        return;
      case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case Json::value_t::number_integer:
        appendInteger(out, v.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        appendInteger(out, v.get<std::uint64_t>());
        return;
      case Json::value_t::number_float:
        appendDouble(out, v.get<double>());
        return;
      case Json::value_t::string:
        writeString(out, v.get_ref<const std::string&>());
        return;
      case Json::value_t::array:
        if (v.empty()) {
          out += "[]";
          return;
        }
        out += '[';
        open.push_back(Frame{&v});
        return;
      case Json::value_t::object: {
        if (v.empty()) {
          out += "{}";
          return;
        }
        out += '{';
        Frame frame{&v};
        if (layout == JsonLayout::Canonical) {
          const Json::object_t& object = v.get_ref<const Json::object_t&>();
          frame.sorted.reserve(object.size());
          for (const Member& m : object) frame.sorted.push_back(&m);
          std::stable_sort(
              frame.sorted.begin(), frame.sorted.end(),
              [](const Member* a, const Member* b) { return utf16Less(a->first, b->first); });
        }
        open.push_back(std::move(frame));
        return;
      }
    }
  };

  begin(root);
  while (!open.empty()) {
    // `frame` is not used after begin(), which may grow the stack.
    Frame& frame = open.back();
    const std::size_t depth = open.size() - 1;
    const Json& container = *frame.value;
    if (frame.next == container.size()) {
      if (indented) newline(depth);
      out += container.is_array() ? ']' : '}';
      open.pop_back();
      continue;
    }
    const std::size_t i = frame.next++;
    if (i > 0) out += ',';
    if (indented) newline(depth + 1);
    if (container.is_array()) {
      begin(container.get_ref<const Json::array_t&>()[i]);
      continue;
    }
    // The object's members are a vector underneath; its operator[] takes a key.
    const Member& m =
        frame.sorted.empty()
            ? container.get_ref<const Json::object_t&>().begin()[static_cast<std::ptrdiff_t>(i)]
            : *frame.sorted[i];
    writeString(out, m.first);
    out += indented ? ": " : ":";
    begin(m.second);
  }
}

}  // namespace

std::string doubleText(double value) {
  std::string out;
  appendDouble(out, value);
  return out;
}

QByteArray writeJsonUtf8(const Json& value, JsonLayout layout) {
  TextBuffer out;
  write(out, value, layout);
  return QByteArray(out.data(), out.size());
}

QString writeJson(const Json& value, JsonLayout layout) {
  TextBuffer out;
  write(out, value, layout);
  return QString::fromUtf8(out.data(), out.size());
}

}  // namespace core
