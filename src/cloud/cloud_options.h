#pragma once

#include <QString>

namespace cloud {

// Where the cloud is and which project it serves: the program's one table of cloud settings.
// Read from QUORVEL_* environment variables, each with a default set at build time:
//   QUORVEL_FIREBASE_PROJECT_ID, QUORVEL_FIREBASE_API_KEY, QUORVEL_FIREBASE_APP_ID,
//   QUORVEL_FIREBASE_MESSAGING_SENDER_ID, QUORVEL_FIREBASE_AUTH_DOMAIN,
//   QUORVEL_FIREBASE_STORAGE_BUCKET, QUORVEL_FIRESTORE_DATABASE,
//   QUORVEL_IDENTITY_TOOLKIT_URL, QUORVEL_SECURE_TOKEN_URL, QUORVEL_FIRESTORE_HOST,
//   QUORVEL_AUTH_EMULATOR_HOST and QUORVEL_FIRESTORE_EMULATOR_HOST (host:port of a local emulator:
//   plain HTTP and plain gRPC instead of the service's TLS endpoints).
// The key is a project setting, not a password, but like every option it is never logged or
// shown: there is deliberately no text form of this record.
struct CloudOptions {
  QString projectId;
  QString apiKey;
  QString databaseId = QStringLiteral("(default)");
  QString identityToolkitUrl;  // up to and with the "/v1"
  QString secureTokenUrl;      // likewise
  QString firestoreHost;       // host:port of the gRPC endpoint
  bool firestoreTls = true;
  // Options of the project that the program carries but the client does not use itself.
  QString appId;
  QString messagingSenderId;
  QString authDomain;
  QString storageBucket;

  // The project, the key and the endpoints are all set.
  bool isComplete() const;

  static CloudOptions fromEnvironment();
  // The options of the sign-in and document emulators on this machine.
  static CloudOptions forEmulators(const QString& projectId, const QString& authHost,
                                   const QString& firestoreHost);
};

}  // namespace cloud
