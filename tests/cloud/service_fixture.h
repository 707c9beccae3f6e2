/*
 * Gives each cloud service test a fresh in-memory backend and a context pointing at it, so a
 * service built from that context finds the accounts and documents the test has added. Accounts
 * and the documents that give them a role are written together by the helpers, linked by uid. A
 * test normally adds its people first, then signs in or calls the service under test.
 */
#pragma once

#include <gtest/gtest.h>

#include "cloud/cloud_context.h"
#include "cloud/memory_backend.h"
#include "cloud_test_support.h"
#include "models/restaurant.h"
#include "models/settings.h"

namespace cloud::testing {

// An in-memory cloud with a fixed clock, and the documents the sign-in services read.
class ServiceFixture : public ::testing::Test {
 protected:
  // Members are built in the order declared: the backend and the context both take this clock, and
  // the context keeps the backend's address, so neither may move above what it uses.
  std::shared_ptr<core::FixedClock> clock =
      std::make_shared<core::FixedClock>(core::DateTime::fromFields(2026, 8, 8, 14, 3, 5, 123));
  MemoryBackend backend{clock};
  CloudContext context{&backend, {}, clock};

  Auth& auth() { return backend.defaultApp().auth(); }

  static models::PosSettings readySettings() {
    models::PosSettings s;
    s.databaseMode = models::DatabaseMode::hybridOfflineFirst;
    s.firebaseProjectId = QStringLiteral("demo-quorvel");
    s.firestoreRestaurantPath = QStringLiteral("restaurants/main");
    s.installedDeviceId = QStringLiteral("  device-7 ");
    return s;
  }

  // An empty name leaves the field out of the document instead of storing an empty text.
  QString addOperator(const QString& email = QStringLiteral("boss@quorvel.test"),
                      const QString& name = QStringLiteral("Operator One")) {
    const QString uid = backend.addAccount(email, QStringLiteral("operator-pass"));
    ValueMap doc{{"uid", uid}, {"email", email}};
    if (!name.isEmpty()) doc.set("name", name);
    backend.putDocument("system/superAdmin", doc);
    return uid;
  }

  // Passing std::nullopt for active writes no such field, which lets a test tell a missing flag
  // from false.
  QString addMember(const QString& email, const QString& slug, const QString& role,
                    ValueList rights, ValueList branches = {}, std::optional<bool> active = true) {
    const QString uid = backend.addAccount(email, QStringLiteral("member-pass"));
    ValueMap doc{{"uid", uid},
                 {"email", email},
                 {"restaurantSlug", slug},
                 {"role", role},
                 {"rights", std::move(rights)},
                 {"branchIds", std::move(branches)}};
    if (active) doc.set("active", *active);
    backend.putDocument("restaurantUsers/" + uid, doc);
    return uid;
  }

  void signIn(const QString& email, const QString& password) {
    await(auth().signInWithPassword(email, password));
  }

  static models::AdminRestaurantRecord restaurant() {
    models::AdminRestaurantRecord r;
    r.id = QStringLiteral("rest-1");
    r.restaurantName = QStringLiteral("Grill House");
    r.ownerName = QStringLiteral("Salim");
    r.email = QStringLiteral("Owner@Grill.test");
    r.firestorePath = QStringLiteral("restaurants/grill");
    return r;
  }
};

}  // namespace cloud::testing
