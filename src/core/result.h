#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

// What an operation gives back: done, with a value, or refused with the reason. The reason has a
// code that code may branch on and a sentence for people; no code reads the sentence to find out
// what happened. Only programming-level violations throw.
namespace core {

struct Refusal {
  // Stable and short ("vendor-unpaid-bills", "permission-denied"); never shown.
  QString code;
  // What the person is shown, as the operation words it.
  QString sentence;

  bool operator==(const Refusal&) const = default;
};

template <typename T = void>
class [[nodiscard]] Result {
 public:
  // Done, with its value.
  Result(T value) : state_(std::move(value)) {}            // NOLINT: a value is a result
  Result(Refusal refusal) : state_(std::move(refusal)) {}  // NOLINT: so is a refusal

  static Result refused(QString code, QString sentence) {
    return Result(Refusal{std::move(code), std::move(sentence)});
  }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  bool refusedFor(const QString& code) const { return !ok() && refusal().code == code; }

  // The value; throws std::logic_error on a refusal (asking for it is a programming error).
  const T& value() const& {
    if (!ok()) throw std::logic_error("Result::value() of a refusal");
    return std::get<0>(state_);
  }
  T& value() & {
    if (!ok()) throw std::logic_error("Result::value() of a refusal");
    return std::get<0>(state_);
  }
  T&& value() && {
    if (!ok()) throw std::logic_error("Result::value() of a refusal");
    return std::get<0>(std::move(state_));
  }
  T valueOr(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }
  const T* operator->() const { return &value(); }
  const T& operator*() const { return value(); }

  // The refusal; empty when done.
  const Refusal& refusal() const {
    static const Refusal none;
    return ok() ? none : std::get<1>(state_);
  }
  // The sentence to show, "" when done.
  QString sentence() const { return ok() ? QString() : std::get<1>(state_).sentence; }

 private:
  std::variant<T, Refusal> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Refusal refusal) : refusal_(std::move(refusal)) {}  // NOLINT: a refusal is a result

  static Result done() { return Result(); }
  static Result refused(QString code, QString sentence) {
    return Result(Refusal{std::move(code), std::move(sentence)});
  }

  bool ok() const { return !refusal_.has_value(); }
  explicit operator bool() const { return ok(); }
  bool refusedFor(const QString& code) const { return !ok() && refusal_->code == code; }

  const Refusal& refusal() const {
    static const Refusal none;
    return refusal_ ? *refusal_ : none;
  }
  QString sentence() const { return refusal_ ? refusal_->sentence : QString(); }

  // The refusal of another result, or done.
  template <typename U>
  static Result of(const Result<U>& other) {
    return other.ok() ? Result() : Result(other.refusal());
  }

 private:
  std::optional<Refusal> refusal_;
};

}  // namespace core
