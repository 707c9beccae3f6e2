#pragma once

// Work split into shares that run at once, for the large passes over a store or a snapshot.
//
// Use:
//   const std::size_t shares = shareCount(items.size(), 1024);
//   runShares(shares, [&](std::size_t share) {
//     const auto [from, to] = shareRange(items.size(), share, shares);
//     for (std::size_t i = from; i < to; ++i) ...;
//   });

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace persistence {

// The shares of `count` items with at least `perShare` in each, at most `most` and never more
// than the machine's threads; at least one.
inline std::size_t shareCount(std::size_t count, std::size_t perShare, unsigned most = 8) {
  const unsigned threads = std::max(1u, std::min(most, std::thread::hardware_concurrency()));
  return std::clamp<std::size_t>(count / perShare, 1, threads);
}

// Items [from, to) of share `share` of `shares` over `count` items.
inline std::pair<std::size_t, std::size_t> shareRange(std::size_t count, std::size_t share,
                                                      std::size_t shares) {
  const std::size_t each = (count + shares - 1) / shares;
  return {std::min(count, share * each), std::min(count, (share + 1) * each)};
}

// Runs work(share) for each share: the first on the calling thread, each other one on a thread
// of its own (on the calling thread when no thread can be had). The first error of any share is
// thrown once all of them have ended.
template <typename Work>
void runShares(std::size_t shares, Work work) {
  std::vector<std::exception_ptr> errors(shares);
  const auto run = [&](std::size_t share) {
    try {
      work(share);
    } catch (...) {
      errors[share] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(shares);
  for (std::size_t share = 1; share < shares; ++share) {
    try {
      workers.emplace_back(run, share);
    } catch (...) {
      run(share);
    }
  }
  if (shares > 0) run(0);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace persistence
