#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace korvane {

// A failure for the user: a complete Portuguese sentence and, for storage
// failures, the error that was caught (kept for the details and the logs).
class AppFailure {
public:
    enum class Kind { Storage, Validation };

    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }
    const std::exception_ptr &cause() const { return cause_; }
    bool hasCause() const { return static_cast<bool>(cause_); }
    // The cause's own text (what()), or empty.
    QString causeText() const;

    bool isStorage() const { return kind_ == Kind::Storage; }
    bool isValidation() const { return kind_ == Kind::Validation; }

protected:
    AppFailure(Kind kind, QString message, std::exception_ptr cause)
        : kind_(kind), message_(std::move(message)), cause_(std::move(cause))
    {
    }

private:
    Kind kind_;
    QString message_;
    std::exception_ptr cause_;
};

// An unexpected error while storing or reading.
class StorageFailure : public AppFailure {
public:
    StorageFailure(QString message, std::exception_ptr cause)
        : AppFailure(Kind::Storage, std::move(message), std::move(cause))
    {
    }
};

// A rejected input or a broken business rule; never has a cause.
class ValidationFailure : public AppFailure {
public:
    explicit ValidationFailure(QString message) : AppFailure(Kind::Validation, std::move(message), {}) {}
};

template <typename T = void>
class Result;

template <typename T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(AppFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result fail(AppFailure failure) { return Result(std::move(failure)); }

    bool isSuccess() const { return state_.index() == 0; }
    bool isFailure() const { return state_.index() == 1; }
    const T &value() const { return std::get<0>(state_); }
    T &value() { return std::get<0>(state_); }
    const AppFailure &failure() const { return std::get<1>(state_); }

private:
    std::variant<T, AppFailure> state_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(AppFailure failure) : failure_(std::move(failure)) {}

    static Result success() { return Result(); }
    static Result fail(AppFailure failure) { return Result(std::move(failure)); }

    bool isSuccess() const { return !failure_.has_value(); }
    bool isFailure() const { return failure_.has_value(); }
    const AppFailure &failure() const { return *failure_; }

private:
    std::optional<AppFailure> failure_;
};

} // namespace korvane
