#include "core/json_text.h"

#include <QStringView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace core {
namespace {

void writeString(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Keys in the order of their UTF-16 code units (not of their UTF-8 bytes, which differ above
// U+FFFF against U+E000..U+FFFF).
bool utf16Less(const std::string& a, const std::string& b) {
  return QString::fromStdString(a) < QString::fromStdString(b);
}

void write(std::string& out, const Json& v, JsonLayout layout, int depth) {
  const bool indented = layout == JsonLayout::Indented;
  auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<std::size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += doubleText(v.get<double>());
      return;
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indented) newline(depth + 1);
        write(out, e, layout, depth + 1);
      }
      if (indented) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      std::vector<const std::string*> keys;
      keys.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
      if (layout == JsonLayout::Canonical) {
        std::stable_sort(keys.begin(), keys.end(),
                         [](const std::string* a, const std::string* b) { return utf16Less(*a, *b); });
      }
      out += '{';
      bool first = true;
      for (const std::string* k : keys) {
        if (!first) out += ',';
        first = false;
        if (indented) newline(depth + 1);
        writeString(out, *k);
        out += indented ? ": " : ":";
        write(out, v.at(*k), layout, depth + 1);
      }
      if (indented) newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string doubleText(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then ECMAScript's layout of digits d1..dk and exponent n
  // (value = 0.d1..dk x 10^n).
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp10 = std::stoi(sci.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;
  std::string out = std::signbit(value) ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += (n - 1) >= 0 ? "+" : "-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

QByteArray writeJsonUtf8(const Json& value, JsonLayout layout) {
  std::string out;
  write(out, value, layout, 0);
  return QByteArray::fromStdString(out);
}

QString writeJson(const Json& value, JsonLayout layout) {
  return QString::fromUtf8(writeJsonUtf8(value, layout));
}

}  // namespace core
