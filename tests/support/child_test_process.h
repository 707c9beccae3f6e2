#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

// The environment of a child that runs one named case of this very test program. CTest runs a
// program in shares (GoogleTest's sharding variables): a child that kept them would run only its
// share of the cases its filter names, which may be none.
inline QProcessEnvironment childTestEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  env.remove(QStringLiteral("GTEST_FILTER"));
  return env;
}

}  // namespace testsupport
