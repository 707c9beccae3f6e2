/*
 * Prepares real emulators for the tests and gives them two ways in: the backend under test, which
 * signs in and is bound by the rules, and `admin`, which writes documents past them. EmulatorTest
 * empties both emulators, then starts the backend, then builds `admin` on a channel of its own
 * with OwnerAuth supplying the token. The helpers that add members and operators create the
 * account first, because the document needs its uid.
 */
#pragma once

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "cloud/cloud_context.h"
#include "cloud/cloud_options.h"
#include "cloud/firebase_backend.h"
#include "cloud/firestore_grpc.h"
#include "cloud/task.h"
#include "cloud_test_support.h"

namespace cloud::testing {

// The emulators' addresses, set by tests/cloud/emulators/with-emulators.sh.
struct Emulators {
  QString auth = qEnvironmentVariable("QUORVEL_TEST_AUTH_EMULATOR");
  QString firestore = qEnvironmentVariable("QUORVEL_TEST_FIRESTORE_EMULATOR");
  QString project = qEnvironmentVariable("QUORVEL_TEST_PROJECT", QStringLiteral("demo-quorvel"));

  // The project is not asked about, since it has a default; the two addresses are empty when their
  // variables are unset.
  bool present() const { return !auth.isEmpty() && !firestore.isEmpty(); }
  CloudOptions options() const { return CloudOptions::forEmulators(project, auth, firestore); }
};

// Signs nobody in and hands the emulator's administrator token to document calls: writes made
// through it stand for changes made outside the program (the rules do not apply to them).
class OwnerAuth final : public Auth {
 public:
  std::optional<CloudUser> currentUser() const override { return std::nullopt; }
  QFuture<CloudUser> createUser(const QString&, const QString&) override {
    return refuse<CloudUser>();
  }
  QFuture<CloudUser> signInWithPassword(const QString&, const QString&) override {
    return refuse<CloudUser>();
  }
  QFuture<CloudUser> signInAnonymously() override { return refuse<CloudUser>(); }
  QFuture<CloudUser> signInWithRefreshToken(const QString&, bool) override {
    return refuse<CloudUser>();
  }
  QString refreshToken() const override { return QString(); }
  QFuture<void> updateDisplayName(const QString&) override { return refuse<void>(); }
  QFuture<void> sendPasswordResetEmail(const QString&) override { return refuse<void>(); }
  QFuture<QString> idToken(bool) override { return readyFuture(QStringLiteral("owner")); }
  QFuture<void> signOut() override { return readyFuture(); }

 private:
  template <typename T>
  QFuture<T> refuse() {
    // The refusal travels in the future, so a caller meets it when awaiting and not at the call
    // itself.
    return failedFuture<T>(CloudError::auth(QStringLiteral("operation-not-allowed")));
  }
};

// Each test starts on empty emulators, with a started backend and administrator documents.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp here and leaves `backend`, `channel` and `admin` null. A derived
    // SetUp has to check IsSkipped() before it uses them.
    if (!emulators.present())
      GTEST_SKIP() << "run through tests/cloud/emulators/with-emulators.sh (ctest does)";
    // Comes before the backend starts, so that it does not meet accounts or documents of the test
    // before.
    resetEmulators();
    backend = std::make_unique<FirebaseBackend>(emulators.options());
    ASSERT_TRUE(await(backend->start()));
    channel = makeFirestoreChannel(emulators.options());
    admin = makeGrpcDocuments(emulators.options(), channel, owner);
  }

  void TearDown() override {
    // `admin` was built on `owner`, passed by reference, and on `channel`, so it goes first, while
    // both still exist.
    admin.reset();
    backend.reset();
  }

  void resetEmulators() {
    QNetworkAccessManager network;
    const QString urls[] = {
        QStringLiteral("http://%1/emulator/v1/projects/%2/accounts")
            .arg(emulators.auth, emulators.project),
        QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
            .arg(emulators.firestore, emulators.project)};
    // Accounts and documents live in two emulators and are deleted by separate requests. Each gets
    // up to five attempts: failures 1 to 4 wait 200 ms and try again, the fifth stops with the
    // status and the first 300 bytes of the answer.
    for (const QString& url : urls) {
      // The document emulator may refuse the first reset after a test whose listeners were
      // cancelled ("call already cancelled"); it takes the next one.
      for (int attempt = 1;; ++attempt) {
        QNetworkReply* reply = network.deleteResource(QNetworkRequest(QUrl(url)));
        ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }));
        // The deletion waits for the event loop, so the error and the body can still be read
        // below.
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) break;
        ASSERT_LT(attempt, 5) << url.toStdString() << " answered "
                              << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                              << ": " << reply->readAll().left(300).toStdString();
        settle(200);
      }
    }
  }

  // An account made outside the program (the setup app is signed out again).
  QString createAccount(const QString& email, const QString& password) {
    // Creating an account signs it in, so this is done in a named app of its own; the default app
    // keeps whatever user the test has signed in.
    Auth& setup = backend->app(QStringLiteral("test-setup")).auth();
    const QString uid = await(setup.createUser(email, password)).uid;
    await(setup.signOut());
    return uid;
  }

  // A restaurantUsers document written outside the program.
  QString addMember(const QString& email, const QString& slug, const QString& role,
                    ValueList rights, ValueList branches = {}) {
    // The uid is both the document's id and a field in it. Tests sign members in with this fixed
    // password.
    const QString uid = createAccount(email, QStringLiteral("member-pass"));
    await(admin->set(QStringLiteral("restaurantUsers/") + uid,
                     ValueMap{{"uid", uid},
                              {"email", email},
                              {"restaurantSlug", slug},
                              {"role", role},
                              {"rights", std::move(rights)},
                              {"branchIds", std::move(branches)},
                              {"active", true}}));
    return uid;
  }

  QString addOperator(const QString& email = QStringLiteral("boss@quorvel.test")) {
    const QString uid = createAccount(email, QStringLiteral("operator-pass"));
    // There is one such document, so a second call replaces the operator named by the first.
    await(admin->set(QStringLiteral("system/superAdmin"),
                     ValueMap{{"uid", uid}, {"name", "Operator One"}, {"email", email}}));
    return uid;
  }

  // Holds a plain pointer to `backend`, so services made from it must not be used after TearDown.
  // It is bound to the backend and not to a user: calls go out as whoever is signed in at the
  // time.
  CloudContext context() const { return CloudContext{backend.get(), {}, core::systemClock()}; }

  Documents& docs() { return backend->defaultApp().documents(); }
  Auth& auth() { return backend->defaultApp().auth(); }

  Emulators emulators;
  std::unique_ptr<FirebaseBackend> backend;
  std::shared_ptr<grpc::Channel> channel;
  // Declared before `admin`, so it is destroyed after it.
  OwnerAuth owner;
  std::unique_ptr<Documents> admin;
};

}  // namespace cloud::testing
