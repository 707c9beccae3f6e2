#pragma once

#include <QString>
#include <QStringList>

// Steps of the restaurant codes and slugs, for restaurant_codes.cpp and its tests only.
namespace identity {

// 30 base-36 digits derived from the text.
QString _obfuscatedRoutePrefix(const QString& text);

// 30 letters and digits mixing the token with letters of the name.
QString _mixedRouteSecretWithName(const QString& name, const QString& token);

QString _adminRouteCodeFromSegments(const QStringList& segments);

QString _slugFromSegments(const QStringList& segments);

}  // namespace identity
