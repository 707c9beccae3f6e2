// Runs the router login page's script in headless Chromium and checks that it signs exactly like
// the C++ code, for texts where a careless script would differ (case, blanks, Arabic, surrogates).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "identity/router_login_page.h"
#include "identity/uri_reference.h"
#include "identity/wifi_hotspot_signature.h"
#include "support/qstring_print.h"

namespace identity {
namespace {

// Fixed path with no search: on a machine without this binary SetUp() skips the test instead of
// failing it.
const QString kChromium = QStringLiteral("/usr/bin/chromium");

// The field order is a contract. It matches the parameters of wifiHotspotSignature() and the
// positions d[0] to d[4] that the harness script reads, and the rows below are filled by position.
struct SignatureInput {
  QString restaurant;
  QString token;
  QString mac;
  QString ip;
  // Kept as text because it is signed as text, so a row may hold " 42 ". Only the direct calls use
  // it; in the flows the page picks its own time.
  QString timestamp;
};

// A script string literal that keeps every UTF-16 unit, lone surrogates included, and holds no
// markup.
QString jsString(const QString& text) {
  QString out = QStringLiteral("\"");
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    // "<", ">" and "&" are escaped so that a page script containing a closing tag cannot end the
    // harness's own script block early.
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>' && c != u'&') {
      out += ch;
    } else {
      out += QStringLiteral("\\u") + QString::number(c, 16).rightJustified(4, u'0');
    }
  }
  return out + u'"';
}

QString scriptOf(const QString& page) {
  const qsizetype start = page.indexOf(QStringLiteral("<script>"));
  const qsizetype end = page.indexOf(QStringLiteral("</script>"));
  // A missing closing tag gives end = -1, which is below start. The empty result makes the harness
  // fail on the undefined quorvelSignature and report an ERROR line.
  if (start < 0 || end < start) return QString();
  // 8 is the length of the opening tag. For "<script>ab</script>" start is 0 and end is 10, so
  // mid(8, 2) yields "ab".
  return page.mid(start + 8, end - start - 8);
}

// The page's script runs inside a function that is handed stand-ins for window and document, so
// that its navigation is recorded instead of followed.
const char* const kHarnessScript = R"JS(
// Result lines stand between two markers, so each starts a line of the dumped page.
var out = ['BEGIN'];
function runPage(script) {
  var replaced = null;
  var listener = null;
  var anchor = { href: '' };
  var fakeWindow = { location: { href: 'http://router.local/login.html',
                                 replace: function (u) { replaced = u; } } };
  var fakeDocument = {
    addEventListener: function (type, f) { if (type === 'DOMContentLoaded') listener = f; },
    getElementById: function (id) { return id === 'open-quorvel' ? anchor : null; }
  };
  var exported = new Function('window', 'document',
      script + '\nreturn quorvelSignature;')(fakeWindow, fakeDocument);
  if (listener) listener();
  return { replaced: replaced, anchor: anchor.href, signature: exported };
}
try {
  for (var i = 0; i < flows.length; i++) {
    var run = runPage(flows[i]);
    out.push('FLOW|' + i + '|' + encodeURIComponent(String(run.replaced)) + '|' +
             encodeURIComponent(run.anchor));
  }
  var signature = runPage(flows[0]).signature;
  for (var j = 0; j < direct.length; j++) {
    var d = direct[j];
    out.push('SIG|' + j + '|' + signature(d[0], d[1], d[2], d[3], d[4]));
  }
  var missing = signature(undefined, null, undefined, null, undefined);
  out.push('MISSING|' + missing);
} catch (e) {
  out.push('ERROR|' + encodeURIComponent(String(e && e.stack || e)));
}
out.push('END');
document.getElementById('out').textContent = out.join('\n');
)JS";

// Owns the temporary directory and the browser run. The harness goes out as one local file, and
// the results come back as the text of the dumped page.
class RouterLoginPageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(kChromium)) GTEST_SKIP() << "no " << kChromium.toStdString();
    ASSERT_TRUE(dir_.isValid());
  }

  // Loads the harness and returns the text it wrote into its page.
  QString runHarness(const QStringList& pages, const std::vector<SignatureInput>& direct) {
    QStringList flows;
    for (int i = 0; i < pages.size(); ++i) {
      // The real artifact is kept next to the harness, as the operator would install it.
      QFile file(dir_.filePath(QStringLiteral("login-%1.html").arg(i)));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(pages[i].toUtf8());
      flows.append(jsString(scriptOf(pages[i])));
    }
    QStringList rows;
    for (const SignatureInput& d : direct) {
      // The five-argument arg() fills all the markers in one pass, so a "%41" inside a token is
      // not taken for a marker.
      rows.append(QStringLiteral("[%1,%2,%3,%4,%5]")
                      .arg(jsString(d.restaurant), jsString(d.token), jsString(d.mac),
                           jsString(d.ip), jsString(d.timestamp)));
    }
    // The order matters: the pre element must exist before the script writes to it, and flows and
    // direct must be declared before kHarnessScript loops over them.
    const QString harness = QStringLiteral(
                                "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                                "<pre id=\"out\"></pre><script>var flows = [") +
                            flows.join(u',') + QStringLiteral("];\nvar direct = [") +
                            rows.join(u',') + QStringLiteral("];\n") +
                            QString::fromUtf8(kHarnessScript) +
                            QStringLiteral("</script></body></html>");
    const QString harnessPath = dir_.filePath(QStringLiteral("harness.html"));
    QFile file(harnessPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(harness.toUtf8());
    // Closing flushes the buffered text to disk. Without it Chromium could load an incomplete
    // harness.
    file.close();

    // A fresh profile keeps the run apart from any browser already in use. It is declared before
    // the process, so it is removed only after the process object is gone.
    QTemporaryDir profile;
    QProcess chromium;
    // --dump-dom prints the page after its script has run. The harness works synchronously while
    // the page loads, so its results are in that output.
    chromium.start(
        kChromium,
        {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--dump-dom"),
         QUrl::fromLocalFile(harnessPath).toString()});
    // Waits up to two minutes. After kill() the second wait lets the process end before its
    // profile is deleted, and the empty return value stops the test at its isEmpty() check.
    if (!chromium.waitForFinished(120000)) {
      chromium.kill();
      chromium.waitForFinished();
      ADD_FAILURE() << "chromium did not finish";
      return QString();
    }
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    // Not fatal, so the caller still gets the text and can report a script error found in it.
    EXPECT_EQ(chromium.exitCode(), 0) << chromium.readAllStandardError().toStdString();
    return dom;
  }

  QTemporaryDir dir_;
};

// The marker text keeps an absent key apart from a key with an empty value, which matters for the
// row whose inputs are all empty.
QString linkValue(const QString& query, const char* key) {
  return queryValueOf(query, QString::fromLatin1(key)).value_or(QStringLiteral("<missing>"));
}

// One browser run covers two routes to the signature: whole pages that build a link and navigate,
// and direct calls of the page's function. Both are compared with wifiHotspotSignature(), so a
// change to either implementation alone shows up here.
TEST_F(RouterLoginPageInBrowser, SignsLikeTheProgram) {
  const std::vector<SignatureInput> inputs = {
      {QStringLiteral("al-noor"), QStringLiteral("Tok123"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
       QStringLiteral("10.0.0.7"), QStringLiteral("1700000000000")},
      {QStringLiteral("  AL-Noor "), QStringLiteral(" tOK 12 "),
       QStringLiteral("aa-bb-cc-dd-ee-ff"), QStringLiteral(" 192.168.1.20 "),
       QStringLiteral(" 42 ")},
      {QStringLiteral("مطعم النور"), QStringLiteral("رمز-سري"), QStringLiteral("AA-BB"),
       QStringLiteral("10.0.0.1"), QStringLiteral("1")},
      // Only A-Z are lower-cased: "É", final sigma, dotted I and the Kelvin sign stay as they are.
      {QStringLiteral("CAFÉ ΟΔΟΣ İstanbul \u212A"), QStringLiteral("ÄÖÜ ß"),
       QStringLiteral("ÅA:ÆB"), QString(), QStringLiteral("7")},
      // Blanks the program trims and String.prototype.trim does not (U+0085), and the reverse.
      {QStringLiteral("\u0085 Rest \u0085"), QStringLiteral("\uFEFFtok\u00A0"),
       QStringLiteral("\u2003AA:BB\u3000"), QStringLiteral("\u2028ip\u2029"),
       QStringLiteral("\t5\r\n")},
      {QStringLiteral("\U0001F355 Pizza"), QStringLiteral("tok\U0001F355"), QStringLiteral("-:-"),
       QStringLiteral("::1"), QStringLiteral("0")},
      {QString(), QString(), QString(), QString(), QString()},
      {QString(300, u'R'), QString(500, u't'), QStringLiteral("x"), QStringLiteral("y"),
       QStringLiteral("1")},
      {QStringLiteral("a'b\\c\"d<e>&f"), QStringLiteral("%41+b"), QStringLiteral("m"),
       QStringLiteral("i"), QStringLiteral("2")},
  };

  // Flow: one installed page per input, its target carrying the input in its query.
  QStringList pages;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const SignatureInput& in = inputs[i];
    // The Arabic row keeps its letters raw in the link, as an operator may paste it.
    const auto put = [&](const QString& value) {
      // Index 2 is the Arabic row of the table above; inserting a row before it would move the
      // raw-letters case to another input.
      return i == 2 ? value : encodeQueryComponent(value);
    };
    models::AdminRestaurantRecord record;
    // The link starts in the "#/quorvel" form with stale ts and sig values. The checks below
    // expect a plain path, fresh values and an untouched lang.
    record.quorvelRouterRedirectLink =
        QStringLiteral("https://menu.example/#/quorvel?restaurant=") + put(in.restaurant) +
        QStringLiteral("&token=") + put(in.token) + QStringLiteral("&mac=") + put(in.mac) +
        QStringLiteral("&ip=") + put(in.ip) + QStringLiteral("&ts=old&sig=old&lang=ar");
    const std::optional<QString> page = adminRestaurantLoginHtml(record);
    ASSERT_TRUE(page.has_value()) << i;
    pages.append(*page);
  }
  // The short key "r" names the restaurant when "restaurant" is missing.
  models::AdminRestaurantRecord shortKey;
  shortKey.customerMenuLink = QStringLiteral("https://menu.example/quorvel?r=Short&token=T");
  // This page lands at index inputs.size(), which is how the result loop tells it from the table
  // rows.
  pages.append(*adminRestaurantLoginHtml(shortKey));

  // Direct calls also get texts a URL cannot carry, such as a lone surrogate.
  std::vector<SignatureInput> direct = inputs;
  direct.push_back({QStringLiteral("r") + QChar(char16_t{0xD800}), QChar(char16_t{0xDFFF}),
                    QStringLiteral("AB"), QStringLiteral("1"), QStringLiteral("2")});
  // QStringLiteral takes its length from the literal, so the leading U+0000 does not cut the token
  // short.
  direct.push_back({QStringLiteral("x"), QStringLiteral("\u0000\u001F\u007F"), QString(), QString(),
                    QStringLiteral("3")});

  // The two clock readings bracket the browser run, so any timestamp the page takes must fall
  // between them.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const QString dom = runHarness(pages, direct);
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  ASSERT_FALSE(dom.isEmpty());
  // Checked first so that a script exception is shown by its own text and not as missing rows. The
  // dump also contains the harness source, but there "ERROR|" does not start a line, so the
  // pattern passes over it.
  const QRegularExpressionMatch error =
      QRegularExpression(QStringLiteral("^ERROR\\|(.*)$"), QRegularExpression::MultilineOption)
          .match(dom);
  ASSERT_FALSE(error.hasMatch())
      << QUrl::fromPercentEncoding(error.captured(1).toUtf8()).toStdString();

  int flowsSeen = 0;
  int signaturesSeen = 0;
  bool missingSeen = false;
  const QRegularExpression line(QStringLiteral("^(FLOW|SIG|MISSING)\\|([^\\n<]*)$"),
                                QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(dom); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // encodeURIComponent turns "|" into %7C, so splitting cannot cut an address in two. value()
    // returns an empty string for an absent field, so a short line fails its comparison instead of
    // reading out of range.
    const QStringList fields = m.captured(2).split(u'|');
    if (m.captured(1) == QStringLiteral("MISSING")) {
      // The harness passed undefined and null here; they must sign like five empty strings.
      EXPECT_EQ(fields.value(0),
                wifiHotspotSignature(QString(), QString(), QString(), QString(), QString()));
      missingSeen = true;
      continue;
    }
    const int index = fields.value(0).toInt();
    if (m.captured(1) == QStringLiteral("SIG")) {
      // Fatal because the index comes from the page's output and is used on the vector next.
      ASSERT_LT(index, static_cast<int>(direct.size()));
      const SignatureInput& d = direct[index];
      EXPECT_EQ(fields.value(1),
                wifiHotspotSignature(d.restaurant, d.token, d.mac, d.ip, d.timestamp))
          << "direct row " << index;
      ++signaturesSeen;
      continue;
    }
    ++flowsSeen;
    const QString address = QUrl::fromPercentEncoding(fields.value(1).toUtf8());
    EXPECT_EQ(QUrl::fromPercentEncoding(fields.value(2).toUtf8()), address) << "anchor " << index;
    const UriReference uri = UriReference::parse(address);
    ASSERT_TRUE(uri.valid) << address.toStdString();
    // If the page did not navigate, the address is the text "null", which cannot match this.
    EXPECT_EQ(uri.scheme + QStringLiteral("://") + uri.authority + uri.path,
              QStringLiteral("https://menu.example/quorvel"));
    const QString ts = linkValue(uri.query, "ts");
    const QString sig = linkValue(uri.query, "sig");
    // A missing or non-numeric ts converts to 0 and fails this lower bound.
    EXPECT_GE(ts.toLongLong(), before);
    EXPECT_LE(ts.toLongLong(), after);
    if (index < static_cast<int>(inputs.size())) {
      const SignatureInput& in = inputs[index];
      // Signed with the ts read from the link, since the page chose that time itself.
      EXPECT_EQ(sig, wifiHotspotSignature(in.restaurant, in.token, in.mac, in.ip, ts))
          << "flow row " << index << " " << address.toStdString();
      // The guest's link still carries the values it was signed over, and the other keys.
      EXPECT_EQ(linkValue(uri.query, "restaurant"), in.restaurant) << index;
      EXPECT_EQ(linkValue(uri.query, "token"), in.token) << index;
      EXPECT_EQ(linkValue(uri.query, "lang"), QStringLiteral("ar"));
      // The old ts must be replaced, not followed by a second one.
      EXPECT_EQ(uri.query.count(QStringLiteral("ts=")), 1);
    } else {
      // mac and ip are absent from this link and sign as empty strings.
      EXPECT_EQ(sig, wifiHotspotSignature(QStringLiteral("Short"), QStringLiteral("T"), QString(),
                                          QString(), ts));
    }
  }
  // Without these totals a dump with no result lines would pass, as the loop would check nothing.
  EXPECT_EQ(flowsSeen, pages.size());
  EXPECT_EQ(signaturesSeen, static_cast<int>(direct.size()));
  EXPECT_TRUE(missingSeen);
}

}  // namespace
}  // namespace identity
