// The program in a real window: started on an X server of its own (Xvfb), signed in on the PIN
// pad as a cashier signs in (at the counter from the keyboard, on a phone by tapping the keys),
// and looked at on the screen itself. Nothing is resized: the dashboard must lay its cards out
// from the window it was shown in.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "app_test_support.h"
#include "persistence/local_pos_persistence.h"
#include "store/pos_store.h"

namespace {

using apptest::waitUntil;

// One-colour areas of a picture, by their bounding boxes.
std::vector<QRect> areasOf(const QImage& image, QRgb color, QSize least) {
  const int w = image.width();
  const int h = image.height();
  std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<QRect> areas;
  std::vector<QPoint> todo;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      if (seen[at] || (image.pixel(x, y) & 0xFFFFFF) != (color & 0xFFFFFF)) continue;
      QRect box(x, y, 1, 1);
      todo.push_back({x, y});
      seen[at] = 1;
      while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        box = box.united(QRect(p, QSize(1, 1)));
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint n = p + d;
          if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) continue;
          const std::size_t nat = static_cast<std::size_t>(n.y()) * w + n.x();
          if (seen[nat] || (image.pixel(n) & 0xFFFFFF) != (color & 0xFFFFFF)) continue;
          seen[nat] = 1;
          todo.push_back(n);
        }
      }
      if (box.width() >= least.width() && box.height() >= least.height()) areas.push_back(box);
    }
  }
  return areas;
}

class ProgramWindowTest : public ::testing::TestWithParam<QSize> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
      }
    }
    startServer(GetParam());
  }

  void TearDown() override {
    for (QProcess* p : {&program_, &server_}) {
      if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(10'000)) p->kill();
        p->waitForFinished(5'000);
      }
    }
  }

  // An X server of its own. The server picks a display number nobody holds and writes it to
  // its output once it takes connections: choosing a number here and checking its lock raced
  // with other servers starting at the same moment.
  void startServer(QSize size) {
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server_.waitForStarted(10'000));
    QByteArray said;
    const bool ready = waitUntil(
        [&] {
          server_.waitForReadyRead(50);
          said += server_.readAllStandardOutput();
          return said.contains('\n') || server_.state() != QProcess::Running;
        },
        30'000);
    bool isNumber = false;
    const int number = said.trimmed().toInt(&isNumber);
    ASSERT_TRUE(ready && isNumber && server_.state() == QProcess::Running)
        << "Xvfb did not start: " << server_.readAllStandardError().toStdString();
    display_ = QStringLiteral(":%1").arg(number);
  }

  // The program's output so far, and a word if it has already stopped.
  std::string programSaid() {
    std::string text = program_.readAll().toStdString();
    if (program_.state() == QProcess::NotRunning) {
      text += " (the program stopped with " + std::to_string(program_.exitCode()) + ")";
    }
    return text;
  }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("APPDATA"), data_.path());
    env.insert(QStringLiteral("HOME"), data_.path());
    env.insert(QStringLiteral("USERPROFILE"), data_.path());
    env.insert(QStringLiteral("QUORVEL_LOCAL_SERVER_PORT"), QString::number(apptest::freePort()));
    return env;
  }

  // What the screen shows now.
  QImage screen() {
    QProcess grab;
    grab.setProcessEnvironment(environment());
    grab.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!grab.waitForFinished(20'000)) return {};
    return QImage::fromData(grab.readAllStandardOutput(), "PNG")
        .convertToFormat(QImage::Format_RGB32);
  }

  void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(tool.waitForFinished(10'000));
  }

  void clickAt(QPoint p) {
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("click"), QStringLiteral("1")});
  }

  void savePicture(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(QV_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }

  apptest::TempDataFolder data_;
  QProcess server_;
  QProcess program_;
  QString display_;
};

constexpr QRgb kKeyTone = 0xFFDEE3F5;  // the PIN pad's digit keys (tonal buttons)
constexpr QRgb kPrimary = 0xFF2563EB;  // its sign-in key
constexpr QRgb kCardWhite = 0xFFFFFFFF;

TEST_P(ProgramWindowTest, SignedInWithAPinTheDashboardShowsItsCardsWithoutAResize) {
  const QSize size = GetParam();
  {
    auto s = store::InMemoryPosStore::seeded();
    ASSERT_TRUE(s->createFirstAdmin(QStringLiteral("Sara"), QStringLiteral("1234")));
    persistence::LocalPosPersistence(persistence::createLocalStateStorage(QString()))
        .save(*s)
        .waitForFinished();
  }
  program_.setProcessEnvironment(environment());
  program_.setProcessChannelMode(QProcess::MergedChannels);
  program_.start(QStringLiteral(QV_BINARY_DIR "/quorvel-pos"), {QStringLiteral("/")});
  ASSERT_TRUE(program_.waitForStarted(10'000));

  // The PIN pad: ten digit keys in rows of three, and the sign-in key.
  std::vector<QRect> keys;
  std::vector<QRect> signIn;
  QImage shown;
  ASSERT_TRUE(waitUntil(
      [&] {
        shown = screen();
        keys = areasOf(shown, kKeyTone, {30, 30});
        signIn = areasOf(shown, kPrimary, {30, 30});
        return (keys.size() == 10 && signIn.size() == 1) ||
               program_.state() == QProcess::NotRunning;
      },
      60'000))
      << keys.size() << " keys; " << programSaid();
  ASSERT_EQ(program_.state(), QProcess::Running) << programSaid();
  savePicture(shown, QStringLiteral("process_pin_pad_") + QString::number(size.width()));
  std::sort(keys.begin(), keys.end(), [](const QRect& a, const QRect& b) {
    return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
  });
  if (size.width() >= 1000) {
    // At the counter from the keyboard alone: the digits typed, then Enter; the pointer only
    // rests over the window, as the keyboard's events go to the window under it.
    const QPoint rest = signIn.front().bottomRight() + QPoint(2, 24);
    xdotool({QStringLiteral("mousemove"), QString::number(rest.x()), QString::number(rest.y())});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
             QStringLiteral("1234")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  } else {
    // Rows of 1 2 3, 4 5 6, 7 8 9 (left to right in English), then 0 alone.
    for (const int digit : {1, 2, 3, 4}) {
      clickAt(keys[static_cast<std::size_t>(digit - 1)].center());
    }
    clickAt(signIn.front().center());
  }

  // The dashboard, at once: white cards of a readable size wholly inside the window, the first
  // row complete (six on a counter, one per row on a phone, of which two show).
  std::vector<QRect> cards;
  const std::size_t expected = size.width() >= 1000 ? 8 : 2;
  const bool laidOut = waitUntil(
      [&] {
        shown = screen();
        cards.clear();
        for (const QRect& r : areasOf(shown, kCardWhite, {150, 120})) {
          // Not the app bar: it spans the window's width at its top.
          if (r.top() <= 2 || r.width() > shown.width() * 9 / 10) continue;
          cards.push_back(r);
        }
        return cards.size() >= expected;
      },
      30'000);
  savePicture(shown, QStringLiteral("process_dashboard_") + QString::number(size.width()));
  ASSERT_TRUE(laidOut) << cards.size() << " cards; " << programSaid();
  for (const QRect& card : cards) {
    EXPECT_TRUE(shown.rect().contains(card));
    EXPECT_GT(card.width(), size.width() >= 1000 ? 150 : 300);
  }
}

INSTANTIATE_TEST_SUITE_P(CounterAndPhone, ProgramWindowTest,
                         ::testing::Values(QSize(1366, 768), QSize(390, 844)),
                         [](const auto& info) {
                           return std::to_string(info.param.width()) + "x" +
                                  std::to_string(info.param.height());
                         });

}  // namespace
