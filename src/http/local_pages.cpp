#include "http/local_pages.h"

#include <QFile>

// The pages live in this library's resources; a static library must register them itself.
static void registerLocalPages() { Q_INIT_RESOURCE(local_pages); }

namespace http {
namespace {

QByteArray readPage(const char* name) {
  registerLocalPages();
  QFile file(QStringLiteral(":/quorvel/http/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

const QByteArray& orderingPageHtml() {
  static const QByteArray page = readPage("ordering_page.html");
  return page;
}

const QByteArray& displayPageHtml() {
  static const QByteArray page = readPage("display_page.html");
  return page;
}

}  // namespace http
