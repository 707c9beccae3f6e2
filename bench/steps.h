#pragma once

// The store operations a benchmark makes its scene with, and what it does with their results.
//
//   bench::must(store.addItem(item));   // the scene needs it: a refusal ends the bench
//   bench::step(store.addPayment(...)); // a generated step the store may refuse, as a cashier's

#include <cstdio>
#include <cstdlib>

#include "core/result.h"

namespace bench {

// A step the scene cannot do without: refused, the bench would time something else, so it stops
// with the refusal.
template <typename T>
void must(const core::Result<T>& result) {
  if (result) return;
  std::fprintf(stderr, "A step of the bench was refused: %s\n",
               qPrintable(result.sentence().isEmpty() ? result.refusal().code : result.sentence()));
  std::abort();
}

// A generated step the store may refuse (a payment of nothing, a return on an issued receipt):
// the scene goes on with whatever it came to, as a cashier's day does.
template <typename T>
void step(const core::Result<T>& result) {
  static_cast<void>(result);
}

}  // namespace bench
