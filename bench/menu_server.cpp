// The local server over a store of 200 phone-menu items on a given port, for the side-by-side run
// with nginx (bench/http_vs_nginx.sh). Writes the menu answer's bytes to a file first, so that
// nginx serves the very same bytes, then serves until it is stopped.
//
//   menu_server PORT MENU_FILE
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "http/local_api.h"
#include "http/local_http_server.h"
#include "store/pos_store.h"
#include "store_contents.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT MENU_FILE\n", argv[0]);
    return 2;
  }
  store::StoreContents contents = bench::seededContents();
  contents.settings.quorvelPortalConnected = true;
  for (int i = 0; i < 200; ++i) {
    contents.menuItems.push_back(std::make_shared<models::MenuItem>(models::MenuItemFields{
        .id = QStringLiteral("menu-%1").arg(i),
        .categoryId = QStringLiteral("cat-food"),
        .name = QStringLiteral("Item %1").arg(i),
        .nameAr = QStringLiteral("صنف %1").arg(i),
        .description = QStringLiteral("A plate of the house"),
        .price = 1.5 + i * 0.01,
    }));
  }
  // Made over its records: the server below is the first to read them.
  const auto store = bench::storeOf(std::move(contents));
  http::LocalApi api(*store);
  QFile file(QString::fromLocal8Bit(argv[2]));
  if (!file.open(QIODevice::WriteOnly) || file.write(api.menuText()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  file.close();
  http::LocalHttpServer server(api);
  if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(std::atoi(argv[1])))) {
    std::fprintf(stderr, "cannot listen on port %s\n", argv[1]);
    return 1;
  }
  std::printf("serving %d menu items on port %d\n", 200, server.port());
  std::fflush(stdout);
  return app.exec();
}
