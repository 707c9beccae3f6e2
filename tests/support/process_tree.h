#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <vector>

namespace qv_test {

struct ProcessEntry {
  qint64 pid = 0;
  QByteArray name;  // the command name, as /proc/<pid>/stat gives it
  int nice = 0;
};

// The processes below `root` now, at any depth (Linux: read from /proc). The print tests and the
// program benchmark count the printing tools and whatever those start with it.
inline std::vector<ProcessEntry> descendantsOf(qint64 root) {
  std::map<qint64, qint64> parentOf;
  std::map<qint64, QByteArray> nameOf;
  std::map<qint64, int> niceOf;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
    if (open < 0 || close < 0) continue;
    nameOf[pid] = text.mid(open + 1, close - open - 1);
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');  // from the state on
    parentOf[pid] = fields.value(1).toLongLong();
    niceOf[pid] = fields.value(16).toInt();
  }
  std::vector<ProcessEntry> below;
  for (const auto& [pid, name] : nameOf) {
    for (qint64 p = parentOf[pid]; p > 1; p = parentOf.count(p) ? parentOf[p] : 0) {
      if (p == root) {
        below.push_back({pid, name, niceOf[pid]});
        break;
      }
    }
  }
  return below;
}

}  // namespace qv_test
