#pragma once

#include <QByteArray>

#include "core/json.h"

namespace http {

// The posted body as a JSON object: empty or blank gives {}, any JSON value that is not an
// object gives {} too. Malformed UTF-8 and JSON syntax errors throw FormatError.
core::Json readJsonBody(const QByteArray& body);

}  // namespace http
