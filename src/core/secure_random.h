#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace core {

// Where tokens, salts and other unguessable values draw from. The program uses the system's
// cryptographic generator and never falls back to a weaker one; tests pass a fixed sequence.
class SecureRandom {
 public:
  virtual ~SecureRandom() = default;
  // A uniformly drawn integer from 0 to bound - 1 (bound > 0).
  virtual std::uint32_t bounded(std::uint32_t bound) = 0;
};

class SystemSecureRandom final : public SecureRandom {
 public:
  std::uint32_t bounded(std::uint32_t bound) override;
};

// Gives the values of its list in turn (taken modulo the bound), starting over at the end.
class SequenceRandom final : public SecureRandom {
 public:
  explicit SequenceRandom(std::vector<std::uint32_t> values = {0}) : values_(std::move(values)) {}
  std::uint32_t bounded(std::uint32_t bound) override;

 private:
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;
};

std::shared_ptr<SecureRandom> systemSecureRandom();

}  // namespace core
