#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velodial {

// Why a step failed, in words a driver can act on.
struct Failure {
  std::string why;
};

inline Failure fail(std::string why) { return Failure{std::move(why)}; }

// The outcome of a step whose failure the caller reports and survives (a
// hotkey that cannot be watched, a socket the system does not give, a
// picture that cannot be written): a value, or the reason it failed.
// Start-up problems are not of this kind; they are thrown as StartupError.
template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}            // NOLINT: a value is a success
  Result(Failure failure) : outcome_(std::move(failure)) {}  // NOLINT: so is a failure

  bool ok() const { return std::holds_alternative<T>(outcome_); }
  explicit operator bool() const { return ok(); }

  // Only on success.
  T& value() & { return std::get<T>(outcome_); }
  const T& value() const& { return std::get<T>(outcome_); }
  T&& value() && { return std::get<T>(std::move(outcome_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only on failure.
  const std::string& why() const { return std::get<Failure>(outcome_).why; }

 private:
  std::variant<T, Failure> outcome_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  // Only on failure.
  const std::string& why() const { return failure_.why; }

 private:
  Failure failure_;
  bool failed_ = false;
};

}  // namespace velodial
