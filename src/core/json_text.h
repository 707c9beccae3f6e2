#pragma once

#include <QString>

#include "core/json.h"

namespace core {

// The JSON texts the program stores, serves and hashes. Key order is the value's own insertion
// order, except in the canonical form. Integers are written as integers; doubles in the shortest
// digits that read back to the same value, laid out as ECMAScript's Number-to-String does, with
// ".0" when there is no fraction (2.0, 1500.0, 1e+21, 5e-7, -0.0). A number that is not finite is
// written as null, so that one bad value never stops a save.
enum class JsonLayout { Compact, Indented, Canonical };

QString writeJson(const Json& value, JsonLayout layout = JsonLayout::Compact);
QByteArray writeJsonUtf8(const Json& value, JsonLayout layout = JsonLayout::Compact);

inline QString compactJson(const Json& v) { return writeJson(v, JsonLayout::Compact); }
inline QString indentedJson(const Json& v) { return writeJson(v, JsonLayout::Indented); }
inline QString canonicalJson(const Json& v) { return writeJson(v, JsonLayout::Canonical); }

// The text of one double as above ("2.0", "0.1", "1e+21").
std::string doubleText(double value);

}  // namespace core
