// Names that begin with "_" are private to one file or one class. This keeps them out of the
// public side of every header: they may live in a `*_internal.h`, an anonymous namespace or a
// private section, never where another module can call them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace {

// One entry for each brace that is open. A name counts as public only if every entry on the stack
// has public access and none is anonymous.
struct Scope {
  bool isClass = false;
  bool publicAccess = true;
  bool anonymous = false;
};

// "file:line: text" for every declaration of a "_" name on the public side of the header.
QStringList publicUnderscoreNames(const QString& path) {
  QFile file(path);
  // The failure is returned as if it were a find, so an unreadable header fails the test instead
  // of passing unseen.
  if (!file.open(QIODevice::ReadOnly)) return {path + QStringLiteral(": cannot be read")};
  // A name needs a separator or the line's start before its "_", so the middle of my_name does not
  // match, and one of ( ; = { [ after it. A call has the same shape as a declaration, so the
  // scopes below must tell the two apart.
  static const QRegularExpression declared(
      QStringLiteral(R"((?:^|[\s*&:(<,])(_[a-z]\w*)\s*[(;={[])"));
  // The head must reach "{" or the end of the line without a ";" or "(", which leaves out forward
  // declarations and functions that return a struct.
  static const QRegularExpression opensClass(QStringLiteral(R"(^\s*(?:class|struct)\s+\w[^;({]*(?:\{|$))"));
  static const QRegularExpression opensNamespace(
      QStringLiteral(R"(^\s*(?:namespace\s+[\w:]+|extern\s+"C")\s*\{)"));
  static const QRegularExpression opensAnonymous(QStringLiteral(R"(^\s*namespace\s*\{)"));
  // The first entry is the file itself; it is never popped, so scopes.back() is valid even after a
  // stray "}".
  std::vector<Scope> scopes{{}};
  QStringList found;
  // A class head may stand on a line before its brace, so the kind is remembered until the next
  // "{" uses it.
  bool pendingClass = false;
  bool pendingStruct = false;
  bool inBlockComment = false;
  int lineNo = 0;
  while (!file.atEnd()) {
    QString line = QString::fromUtf8(file.readLine());
    ++lineNo;
    if (inBlockComment) {
      const auto end = line.indexOf(QStringLiteral("*/"));
      if (end < 0) continue;
      line = line.mid(end + 2);
      inBlockComment = false;
    }
    if (const auto c = line.indexOf(QStringLiteral("//")); c >= 0) line.truncate(c);
    if (const auto c = line.indexOf(QStringLiteral("/*")); c >= 0) {
      // The closing mark must be looked for before the cut below removes it.
      inBlockComment = line.indexOf(QStringLiteral("*/"), c) < 0;
      line.truncate(c);
    }
    const QString trimmed = line.trimmed();
    // Directives are left out, so braces on such a line do not disturb the stack.
    if (trimmed.startsWith(QLatin1Char('#'))) continue;
    if (trimmed.startsWith(QStringLiteral("public:"))) scopes.back().publicAccess = true;
    if (trimmed.startsWith(QStringLiteral("private:")) ||
        trimmed.startsWith(QStringLiteral("protected:")))
      scopes.back().publicAccess = false;
    const bool classLine = opensClass.match(line).hasMatch();
    if (classLine) {
      pendingClass = trimmed.startsWith(QStringLiteral("class"));
      pendingStruct = !pendingClass;
    }
    const bool anonymousLine = opensAnonymous.match(line).hasMatch();
    const bool namespaceLine = opensNamespace.match(line).hasMatch();
    // Walk the line piece by piece between braces, so that a call inside an inline body is not
    // taken for a declaration.
    qsizetype from = 0;
    // Runs one step past the last character, so the text behind the last brace is checked as well.
    for (qsizetype i = 0; i <= line.size(); ++i) {
      const bool end = i == line.size();
      const QChar ch = end ? QChar() : line.at(i);
      if (!end && ch != QLatin1Char('{') && ch != QLatin1Char('}')) continue;
      bool visible = true;
      for (const Scope& s : scopes) visible = visible && s.publicAccess && !s.anonymous;
      if (visible) {
        auto it = declared.globalMatch(line.mid(from, i - from));
        while (it.hasNext()) {
          found << QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(it.next().captured(1));
        }
      }
      from = i + 1;
      if (ch == QLatin1Char('{')) {
        Scope s;
        // A waiting class head is asked first. A class starts private and a struct public, until
        // an access label changes the entry.
        if (pendingClass || pendingStruct) {
          s.isClass = true;
          s.publicAccess = pendingStruct;
          pendingClass = pendingStruct = false;
        } else if (anonymousLine) {
          s.anonymous = true;
        } else if (namespaceLine) {
          s.publicAccess = true;
        } else {
          // A function body or an initialiser: nothing declared in it is seen outside.
          s.publicAccess = false;
        }
        scopes.push_back(s);
      } else if (ch == QLatin1Char('}') && scopes.size() > 1) {
        scopes.pop_back();
      }
    }
    // A declaration that ended without a body opens no scope; a head still waiting here would make
    // the next function body look like a class.
    if (!classLine && trimmed.endsWith(QLatin1Char(';'))) pendingClass = pendingStruct = false;
  }
  return found;
}

TEST(PublicNames, NoPublicHeaderDeclaresAnUnderscoreName) {
  QStringList found;
  QDirIterator it(QStringLiteral(QV_SOURCE_DIR "/src"), {QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  int headers = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QStringLiteral("_internal.h"))) continue;
    ++headers;
    found << publicUnderscoreNames(path);
  }
  // A wrong source directory would find no header and so no bad name; this lower limit makes that
  // case fail.
  EXPECT_GT(headers, 50);
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The probe holds seven "_" names and three must be reported, in file order. _hiddenField is
// private by default, _ok by its label, _fileHelper is in an anonymous namespace and
// _calledInABody is only called inside a body.
TEST(PublicNames, TheCheckSeesPublicAndIgnoresPrivateNames) {
  const QString path = QStringLiteral(QV_BINARY_DIR "/public_names_probe.h");
  QFile probe(path);
  ASSERT_TRUE(probe.open(QIODevice::WriteOnly | QIODevice::Truncate));
  probe.write(
      "namespace a {\n"
      "int _freeHelper(int x);\n"
      "namespace {\nint _fileHelper();\n}\n"
      "class Shown {\n int _hiddenField;\n public:\n  void _shown();\n private:\n  void "
      "_ok();\n};\n"
      "struct Open { int _openField = 0; int shown() { return _calledInABody(); } };\n"
      "}  // namespace a\n");
  // Closing writes out what is still buffered, before the check opens the same path for reading.
  probe.close();
  const QStringList found = publicUnderscoreNames(path);
  ASSERT_EQ(found.size(), 3) << found.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(found[0].endsWith(QStringLiteral("_freeHelper")));
  EXPECT_TRUE(found[1].endsWith(QStringLiteral("_shown")));
  EXPECT_TRUE(found[2].endsWith(QStringLiteral("_openField")));
}

}  // namespace
