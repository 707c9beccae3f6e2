/*
 * Collects the settings that say which Firebase project to use and where its endpoints are.
 * fromEnvironment takes values from variables, falling back mostly on the build-time macros, and
 * then lets the emulator variables replace the endpoints; forEmulators fills the same record
 * without reading the environment. Neither checks what it has filled in, so callers ask
 * isComplete.
 */
#include "cloud/cloud_options.h"

#include <QtGlobal>

// Build-time defaults: the QV_FIREBASE_* cache variables (see cmake/CloudClient.cmake).
#ifndef QV_DEFAULT_FIREBASE_PROJECT_ID
#define QV_DEFAULT_FIREBASE_PROJECT_ID ""
#endif
#ifndef QV_DEFAULT_FIREBASE_API_KEY
#define QV_DEFAULT_FIREBASE_API_KEY ""
#endif
#ifndef QV_DEFAULT_FIREBASE_APP_ID
#define QV_DEFAULT_FIREBASE_APP_ID ""
#endif
#ifndef QV_DEFAULT_FIREBASE_MESSAGING_SENDER_ID
#define QV_DEFAULT_FIREBASE_MESSAGING_SENDER_ID ""
#endif
#ifndef QV_DEFAULT_FIREBASE_AUTH_DOMAIN
#define QV_DEFAULT_FIREBASE_AUTH_DOMAIN ""
#endif
#ifndef QV_DEFAULT_FIREBASE_STORAGE_BUCKET
#define QV_DEFAULT_FIREBASE_STORAGE_BUCKET ""
#endif
#ifndef QV_DEFAULT_IDENTITY_TOOLKIT_URL
#define QV_DEFAULT_IDENTITY_TOOLKIT_URL "https://identitytoolkit.googleapis.com/v1"
#endif
#ifndef QV_DEFAULT_SECURE_TOKEN_URL
#define QV_DEFAULT_SECURE_TOKEN_URL "https://securetoken.googleapis.com/v1"
#endif
#ifndef QV_DEFAULT_FIRESTORE_HOST
#define QV_DEFAULT_FIRESTORE_HOST "firestore.googleapis.com:443"
#endif

namespace cloud {

namespace {

// An empty variable counts as unset.
QString setting(const char* name, const char* fallback) {
  // Trimming makes a variable of blanks count as unset too, and drops spaces or line ends around a
  // value. The fallback is returned as it is.
  const QString value = qEnvironmentVariable(name).trimmed();
  return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

bool CloudOptions::isComplete() const {
  // Blanks alone do not count as a project, key or database, even in a record filled without
  // setting(). The four options the client does not use have no say here.
  return !projectId.trimmed().isEmpty() && !apiKey.trimmed().isEmpty() &&
         !databaseId.trimmed().isEmpty() && !identityToolkitUrl.isEmpty() &&
         !secureTokenUrl.isEmpty() && !firestoreHost.isEmpty();
}

CloudOptions CloudOptions::fromEnvironment() {
  CloudOptions o;
  o.projectId = setting("QUORVEL_FIREBASE_PROJECT_ID", QV_DEFAULT_FIREBASE_PROJECT_ID);
  o.apiKey = setting("QUORVEL_FIREBASE_API_KEY", QV_DEFAULT_FIREBASE_API_KEY);
  o.appId = setting("QUORVEL_FIREBASE_APP_ID", QV_DEFAULT_FIREBASE_APP_ID);
  o.messagingSenderId =
      setting("QUORVEL_FIREBASE_MESSAGING_SENDER_ID", QV_DEFAULT_FIREBASE_MESSAGING_SENDER_ID);
  o.authDomain = setting("QUORVEL_FIREBASE_AUTH_DOMAIN", QV_DEFAULT_FIREBASE_AUTH_DOMAIN);
  o.storageBucket = setting("QUORVEL_FIREBASE_STORAGE_BUCKET", QV_DEFAULT_FIREBASE_STORAGE_BUCKET);
  o.databaseId = setting("QUORVEL_FIRESTORE_DATABASE", "(default)");
  o.identityToolkitUrl = setting("QUORVEL_IDENTITY_TOOLKIT_URL", QV_DEFAULT_IDENTITY_TOOLKIT_URL);
  o.secureTokenUrl = setting("QUORVEL_SECURE_TOKEN_URL", QV_DEFAULT_SECURE_TOKEN_URL);
  o.firestoreHost = setting("QUORVEL_FIRESTORE_HOST", QV_DEFAULT_FIRESTORE_HOST);
  // Applied after the plain URLs, so the emulator wins when both are set. One host:port serves
  // both sign-in endpoints, with the service's host name moved into the path.
  const QString authEmulator = setting("QUORVEL_AUTH_EMULATOR_HOST", "");
  if (!authEmulator.isEmpty()) {
    o.identityToolkitUrl =
        QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1").arg(authEmulator);
    o.secureTokenUrl = QStringLiteral("http://%1/securetoken.googleapis.com/v1").arg(authEmulator);
  }
  const QString firestoreEmulator = setting("QUORVEL_FIRESTORE_EMULATOR_HOST", "");
  // QUORVEL_FIRESTORE_HOST alone changes the host but keeps TLS on; only this variable turns it
  // off here. The two emulators are switched separately, so one can be local while the other
  // endpoint stays as read.
  if (!firestoreEmulator.isEmpty()) {
    o.firestoreHost = firestoreEmulator;
    o.firestoreTls = false;
  }
  return o;
}

CloudOptions CloudOptions::forEmulators(const QString& projectId, const QString& authHost,
                                        const QString& firestoreHost) {
  // databaseId keeps the "(default)" of its declaration. Both hosts are expected as host:port
  // without a scheme.
  CloudOptions o;
  o.projectId = projectId;
  // The emulator takes any key; the client sends one as it does to the service.
  o.apiKey = QStringLiteral("emulator-key");
  o.identityToolkitUrl =
      QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1").arg(authHost);
  o.secureTokenUrl = QStringLiteral("http://%1/securetoken.googleapis.com/v1").arg(authHost);
  o.firestoreHost = firestoreHost;
  o.firestoreTls = false;
  return o;
}

}  // namespace cloud
