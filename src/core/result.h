#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velodial {

// Why a step failed, in words a driver can act on. A step that fails with
// the system's error number may keep the number and the function that puts
// it in words, which then runs only when someone asks why: a send on the
// frame cycle can fail tick after tick, and its words, which allocate, are
// wanted once.
class Failure {
 public:
  using Describe = std::string (*)(int code);

  explicit Failure(std::string why) : why_(std::move(why)) {}
  Failure(int code, Describe describe) : code_(code), describe_(describe) {}

  std::string why() const { return describe_ != nullptr ? describe_(code_) : why_; }

 private:
  std::string why_;
  int code_ = 0;
  Describe describe_ = nullptr;
};

inline Failure fail(std::string why) { return Failure(std::move(why)); }
// The system's error `code`, put in words by `describe` when asked.
inline Failure fail(int code, Failure::Describe describe) { return Failure(code, describe); }

namespace result_detail {
template <class U, class T>
concept ValueFor =
    std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Failure>;
}  // namespace result_detail

// The outcome of a step whose failure the caller reports and survives (a
// hotkey that cannot be watched, a socket the system does not give, a
// picture that cannot be written, a datagram the system did not take): a
// value, or the reason it failed. Start-up problems are not of this kind;
// they are thrown as StartupError.
template <class T = void>
class [[nodiscard]] Result {
 public:
  // A value, or anything that converts to one (a pointer to a derived class
  // for a pointer to its base), is a success.
  template <result_detail::ValueFor<T> U = T>
  Result(U&& value) : outcome_(std::in_place_type<T>, std::forward<U>(value)) {}  // NOLINT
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
  std::string why() const { return std::get<Failure>(outcome_).why(); }

 private:
  std::variant<T, Failure> outcome_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only on failure.
  std::string why() const { return failure_.value().why(); }

 private:
  std::optional<Failure> failure_;
};

}  // namespace velodial
