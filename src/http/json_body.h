#pragma once

#include <QByteArray>

#include "core/json.h"

namespace http {

// The most members one object of a posted body may have: an order has a dozen keys, each of its
// lines five; the rest is room for what other clients add.
inline constexpr int kMaxBodyMembers = 32;

// The posted body as a JSON object: empty or blank gives {}, any JSON value that is not an
// object gives {} too. Malformed UTF-8, JSON syntax errors, nesting beyond the limit and an
// object of more than kMaxBodyMembers members throw FormatError. Its cost follows the size of the
// body whatever its shape, so it may run on any thread.
core::Json readJsonBody(const QByteArray& body);

}  // namespace http
