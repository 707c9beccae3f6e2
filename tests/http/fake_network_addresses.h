#pragma once

#include <stdexcept>

#include "http/lan_address.h"

namespace http::testing {

// Interface addresses set by the test; `failing` makes the listing throw.
class FakeNetworkAddresses final : public NetworkAddressSource {
 public:
  QStringList interfaceAddressTexts() const override {
    if (failing) throw std::runtime_error("no network stack");
    return addresses;
  }

  QStringList addresses;
  bool failing = false;
};

}  // namespace http::testing
