/*
 * Runs backup export and import against real files in temporary directories, with a fake file
 * dialog in place of the operator. Environment variables decide the default folder, so the tests
 * set them before asking for it. An export asks the dialog for a path, falls back to the default
 * folder when it gets none, and writes the file; an import without a path yields no value. Results
 * arrive as futures, which go through settled() before they are read.
 */
#include "persistence/backup_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "event_loop_support.h"
#include "fake_file_dialogs.h"
#include "persistence/backup_service_internal.h"
#include "storage_fixture.h"

namespace persistence::testing {
namespace {

using namespace std::chrono_literals;

// Waiting on a future rethrows the exception stored in it, and the message is returned so that
// tests can search it. Other exception types are not caught and fail the test. The text for
// success contains none of the phrases searched for.
template <typename T>
std::string errorOf(QFuture<T> future) {
  try {
    settled(future).waitForFinished();
  } catch (const BackupFileError& e) {
    return e.what();
  }
  return "<no error>";
}

// A file that cannot be opened reads as empty, just like an empty one, so callers compare with
// content that is not empty.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The mode bits as the system has them (0600, 0700 ...).
unsigned mode(const QString& path) {
  struct stat st {};
  // Zero for a missing path matches none of the modes the tests expect, so a file that was not
  // written fails the check too.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(BackupFolders, DefaultFolderFollowsTheEnvironment) {
  struct Case {
    std::optional<QByteArray> userProfile;
    std::optional<QByteArray> appData;
    std::optional<QByteArray> home;
    QString expected;
  };
  QTemporaryDir temp;
  // The variables are tried in the order USERPROFILE, APPDATA, HOME, then the temporary directory.
  // An unset variable and a blank one are both passed over: with "   ", "/data" and "/h" the
  // result lies under /data. Surrounding blanks and a trailing slash do not reach the path.
  const Case cases[] = {
      {"/home/amal", "/data", "/h", "/home/amal/Downloads/Quorvel Backups"},
      {"/home/amal/", std::nullopt, std::nullopt, "/home/amal/Downloads/Quorvel Backups"},
      {"  /home/amal  ", std::nullopt, std::nullopt, "/home/amal/Downloads/Quorvel Backups"},
      {"   ", "/data", "/h", "/data/Quorvel/Backups"},
      {std::nullopt, "/data/", "/h", "/data/Quorvel/Backups"},
      {"", "", "/h", "/h/Documents/Quorvel Backups"},
      {std::nullopt, std::nullopt, " ", temp.path() + "/Quorvel Backups"},
      {std::nullopt, std::nullopt, std::nullopt, temp.path() + "/Quorvel Backups"},
  };
  // Puts the last fallback inside a known directory, and stays in force for the whole loop.
  ScopedEnv tmp("TMPDIR", temp.path().toUtf8());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // All three variables are given in each pass, so neither the machine's own values nor those of
    // the row before can affect the result.
    ScopedEnv userProfile("USERPROFILE", c.userProfile);
    ScopedEnv appData("APPDATA", c.appData);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(_defaultBackupDirectoryPath(), c.expected);
  }
}

TEST(BackupFolders, JoinPathAddsOneSeparator) {
  EXPECT_EQ(_joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(_joinPath("/a/", "b"), "/a/b");
}

TEST(BackupFolders, FileNameIsTheLocalTimeWithoutColonsOrFraction) {
  // The fraction is dropped, not rounded, and fields are padded to two digits: 14:03:55.120
  // becomes 14-03-55.
  EXPECT_EQ(backupFileName(core::DateTime::fromFields(2026, 8, 8, 14, 3, 55, 120)),
            "quorvel-backup-2026-08-08T14-03-55.json");
  EXPECT_EQ(backupFileName(core::DateTime::fromFields(2026, 1, 2, 3, 4, 5).addMicroseconds(7)),
            "quorvel-backup-2026-01-02T03-04-05.json");
  // A time read in UTC is named by its local form, like every other local stamp.
  const core::DateTime local = core::DateTime::fromFields(2026, 8, 8, 14, 3, 55);
  EXPECT_EQ(backupFileName(
                core::DateTime::fromMicrosecondsSinceEpoch(local.microsecondsSinceEpoch(), true)),
            backupFileName(local));
}

// USERPROFILE points into a fresh temporary directory, so the default folder is
// <tmp>/profile/Downloads/Quorvel Backups, and none of its levels exists yet.
class BackupServiceTest : public ::testing::Test {
 protected:
  BackupServiceTest() : userProfile_("USERPROFILE", (tmp_.path() + "/profile").toUtf8()) {}

  QString defaultFolder() const { return tmp_.path() + "/profile/Downloads/Quorvel Backups"; }

  // The service shares dialogs_ with the test, so an answer or mode set after the service is built
  // still applies to its next call. The timeout limits the wait for the dialog.
  IoLocalBackupService service(std::chrono::milliseconds timeout = 5s) {
    return IoLocalBackupService(dialogs_, timeout);
  }

  // Has to stay above userProfile_: members are built in the order they are declared, and the
  // variable's value is made from this directory's path.
  QTemporaryDir tmp_;
  ScopedEnv userProfile_;
  std::shared_ptr<FakeFileDialogs> dialogs_ = std::make_shared<FakeFileDialogs>();
};

// Contains Arabic letters, so a file written or read in an encoding other than UTF-8 would not
// match.
const QString kText = QStringLiteral("{\n  \"businessName\": \"مطعم النور\"\n}");

TEST_F(BackupServiceTest, CancelledSaveStillWritesIntoTheDefaultFolder) {
  auto backups = service();
  const QFuture<QString> saved = settled(backups.exportBackup("quorvel-backup-x.json", kText));
  const QString expected = defaultFolder() + "/quorvel-backup-x.json";
  ASSERT_EQ(saved.result(), expected);
  EXPECT_EQ(readFile(expected), kText.toUtf8());
  EXPECT_EQ(mode(expected), 0600u);
  // Every folder level the service made is private; the one that was there is left alone.
  EXPECT_EQ(mode(defaultFolder()), 0700u);
  EXPECT_EQ(mode(tmp_.path() + "/profile"), 0700u);

  ASSERT_EQ(dialogs_->requests.size(), 1u);
  const FakeFileDialogs::Request& asked = dialogs_->requests[0];
  EXPECT_TRUE(asked.save);
  EXPECT_EQ(asked.directory, defaultFolder());
  EXPECT_EQ(asked.suggestedName, "quorvel-backup-x.json");
  // Stops the test on a wrong count, because filters[2] is read below.
  ASSERT_EQ(asked.filters.size(), 3u);
  EXPECT_EQ(asked.filters[0].name, "Quorvel backup (*.json)");
  EXPECT_EQ(asked.filters[0].pattern, "*.json");
  EXPECT_EQ(asked.filters[2].name, "All files (*.*)");
}

TEST_F(BackupServiceTest, NoAnswerOrAFailedDialogCountsAsCancelled) {
  for (const auto mode : {FakeFileDialogs::Mode::neverAnswer, FakeFileDialogs::Mode::fail}) {
    SCOPED_TRACE(static_cast<int>(mode));
    dialogs_->mode = mode;
    // The short timeout ends the wait for the dialog that never answers. The second pass exports
    // over the b.json left by the first.
    auto backups = service(30ms);
    const QFuture<QString> saved = settled(backups.exportBackup("b.json", kText));
    EXPECT_EQ(saved.result(), defaultFolder() + "/b.json");
    EXPECT_EQ(settled(backups.importBackup()).result(), std::nullopt);
  }
}

TEST_F(BackupServiceTest, ChosenPathIsTrimmedAndItsFoldersMade) {
  const QString chosen = tmp_.path() + "/elsewhere/deep/mine.json";
  dialogs_->answer = "  " + chosen + " \n";
  auto backups = service();
  EXPECT_EQ(settled(backups.exportBackup("b.json", kText)).result(), chosen);
  EXPECT_EQ(readFile(chosen), kText.toUtf8());
  EXPECT_EQ(mode(chosen), 0600u);
  EXPECT_EQ(mode(tmp_.path() + "/elsewhere"), 0700u);
  // The default folder is made even when the operator saves elsewhere.
  EXPECT_TRUE(QFileInfo(defaultFolder()).isDir());
  EXPECT_FALSE(QFile::exists(defaultFolder() + "/b.json"));
}

TEST_F(BackupServiceTest, ReplacesAnExistingFileWholeAndPrivately) {
  const QString target = defaultFolder() + "/b.json";
  // The old content is far longer than the new, so any part of it left behind would show. The mode
  // is then opened to 0644, so that carrying over the old permissions would show as well.
  writeFile(target, QByteArray(5000, 'x'));
  ASSERT_TRUE(QFile::setPermissions(
      target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
  auto backups = service();
  EXPECT_EQ(settled(backups.exportBackup("b.json", "short")).result(), target);
  EXPECT_EQ(readFile(target), "short");
  EXPECT_EQ(mode(target), 0600u);
  // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
  EXPECT_EQ(QDir(defaultFolder()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"b.json"});  // no temporary file left behind
}

TEST_F(BackupServiceTest, UnwritableTargetIsAnError) {
  // A plain file stands where a folder is needed, so the export fails while making folders. The
  // second half gets past that step and fails at writing, with a different message.
  writeFile(tmp_.path() + "/blocker", "a file, not a folder");
  dialogs_->answer = tmp_.path() + "/blocker/b.json";
  auto backups = service();
  EXPECT_NE(errorOf(backups.exportBackup("b.json", kText)).find("Could not create the folder"),
            std::string::npos);

  dialogs_->answer = defaultFolder();  // a folder where the file should go
  EXPECT_NE(errorOf(backups.exportBackup("b.json", kText)).find("Could not write"),
            std::string::npos);
}

TEST_F(BackupServiceTest, ImportReadsTheChosenFile) {
  const QString file = tmp_.path() + "/in.json";
  writeFile(file, kText.toUtf8());
  auto backups = service();

  dialogs_->answer = " " + file + " ";
  EXPECT_EQ(settled(backups.importBackup()).result(), kText);
  ASSERT_EQ(dialogs_->requests.size(), 1u);
  EXPECT_FALSE(dialogs_->requests[0].save);
  EXPECT_EQ(dialogs_->requests[0].directory, defaultFolder());
  EXPECT_TRUE(QFileInfo(defaultFolder()).isDir());

  dialogs_->answer = std::nullopt;  // cancelled
  EXPECT_EQ(settled(backups.importBackup()).result(), std::nullopt);
  dialogs_->answer = "   ";
  EXPECT_EQ(settled(backups.importBackup()).result(), std::nullopt);
  // A path that no longer exists counts as no choice, not as an error, just like a cancelled
  // dialog or a blank answer.
  dialogs_->answer = tmp_.path() + "/gone.json";  // deleted after it was chosen
  EXPECT_EQ(settled(backups.importBackup()).result(), std::nullopt);

  // The bytes 0xff and 0xfe never occur in UTF-8. The file exists but cannot be decoded, and this
  // is reported as an error and not as an empty result.
  writeFile(file, QByteArray("{\"a\": \"\xff\xfe\"}"));
  dialogs_->answer = file;
  EXPECT_NE(errorOf(backups.importBackup()).find("is not UTF-8 text"), std::string::npos);
}

TEST_F(BackupServiceTest, WithoutDialogsExportGoesToTheDefaultFolderAndImportFindsNothing) {
  const std::unique_ptr<LocalBackupService> backups = createBackupService();
  EXPECT_EQ(settled(backups->exportBackup("b.json", kText)).result(), defaultFolder() + "/b.json");
  EXPECT_EQ(settled(backups->importBackup()).result(), std::nullopt);
}

TEST_F(BackupServiceTest, ServiceGoneBeforeTheDialogAnswersDropsTheCall) {
  dialogs_->mode = FakeFileDialogs::Mode::neverAnswer;
  // Declared outside the block because it has to outlive the service, which is destroyed while the
  // dialog is still open.
  QFuture<QString> saved;
  {
    auto backups = service();
    saved = backups.exportBackup("b.json", kText);
  }
  // Lets queued events run, so that a leftover callback would get its chance to write the file
  // before the checks.
  QCoreApplication::processEvents();
  EXPECT_TRUE(saved.isFinished());
  // The future ends as cancelled, so nobody waits on it forever. Unlike a dialog that times out, a
  // destroyed service does not fall back to the default folder.
  EXPECT_TRUE(saved.isCanceled());
  EXPECT_FALSE(QFile::exists(defaultFolder() + "/b.json"));
}

}  // namespace
}  // namespace persistence::testing
