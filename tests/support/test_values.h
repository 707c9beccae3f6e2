#pragma once

// Small readers that many engine tests share: a text as gtest compares it, and the JSON value of
// a literal the test knows to be valid.

#include <QByteArray>
#include <QString>
#include <string>

#include "core/json.h"

namespace test_values {

inline std::string text(const QString& s) { return s.toStdString(); }

inline core::Json j(const char* literal) { return *core::parseJson(QByteArray(literal)); }

}  // namespace test_values
