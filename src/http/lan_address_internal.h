#pragma once

#include <QString>

// Steps of the choice of the LAN address, for lan_address.cpp and its tests only.
namespace http {

// Four dot-separated integers from 0 to 255, the first neither 0 nor 127.
bool _isUsableIpv4(const QString& text);

// 4 for 192.168.x, 3 for 10.x and 172.16-31.x, 0 for link-local 169.254.x, 1 for the rest.
int _privateAddressScore(const QString& text);

}  // namespace http
