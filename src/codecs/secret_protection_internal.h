#pragma once

#include <QByteArray>
#include <QString>

// Steps of the local secret protection, for secret_protection.cpp and its tests only.
namespace codecs {

// The first `length` bytes of the keystream of this purpose and check.
QByteArray _localSecretMask(const QString& purpose, const QString& check, qsizetype length);

}  // namespace codecs
