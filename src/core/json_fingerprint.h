#pragma once

#include <cstdint>

#include "core/json_view.h"

namespace core {

// A 64-bit fingerprint of a value of a parsed document: its kinds, texts and numbers and, for
// objects, the members as written, repeats and all. That is finer than a reader's view of them
// (the last of a repeated key), so equal prints still mean values that read the same.
std::uint64_t fingerprintAsWritten(const JsonView& value);

}  // namespace core
