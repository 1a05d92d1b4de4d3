#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace korvane {

// A failure for the user: a complete Portuguese sentence and, for storage
// failures, the error that was caught (kept for the details and the logs).
// A coded failure also carries a stable code and the values its sentence was
// built from, so a page translates the sentence's template and fills in the
// values instead of matching the finished text.
class AppFailure {
public:
    enum class Kind { Storage, Validation };

    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }
    // A stable name for the kind of failure ("pos.insufficient_stock"); empty
    // for a plain sentence.
    const QString &code() const { return code_; }
    // The Portuguese sentence with %1..%n where args() go; the message itself
    // when the failure has no values.
    const QString &messageTemplate() const { return template_; }
    const QStringList &args() const { return args_; }
    const std::exception_ptr &cause() const { return cause_; }
    bool hasCause() const { return static_cast<bool>(cause_); }
    // The cause's own text (what()), or empty.
    QString causeText() const;

    bool isStorage() const { return kind_ == Kind::Storage; }
    bool isValidation() const { return kind_ == Kind::Validation; }

    // Puts args in place of %1..%n in a template, in one pass, so a value that
    // itself holds "%2" is left as it is. A marker without a value stays.
    static QString fill(const QString &messageTemplate, const QStringList &args);

protected:
    AppFailure(Kind kind, QString message, std::exception_ptr cause)
        : kind_(kind), message_(message), template_(std::move(message)), cause_(std::move(cause))
    {
    }
    AppFailure(Kind kind, QString code, QString messageTemplate, QStringList args, std::exception_ptr cause)
        : kind_(kind), message_(fill(messageTemplate, args)), code_(std::move(code)),
          template_(std::move(messageTemplate)), args_(std::move(args)), cause_(std::move(cause))
    {
    }

private:
    Kind kind_;
    QString message_;
    QString code_;
    QString template_;
    QStringList args_;
    std::exception_ptr cause_;
};

// An unexpected error while storing or reading.
class StorageFailure : public AppFailure {
public:
    StorageFailure(QString message, std::exception_ptr cause)
        : AppFailure(Kind::Storage, std::move(message), std::move(cause))
    {
    }
    StorageFailure(QString code, QString messageTemplate, QStringList args, std::exception_ptr cause)
        : AppFailure(Kind::Storage, std::move(code), std::move(messageTemplate), std::move(args), std::move(cause))
    {
    }
};

// A rejected input or a broken business rule; never has a cause.
class ValidationFailure : public AppFailure {
public:
    explicit ValidationFailure(QString message) : AppFailure(Kind::Validation, std::move(message), {}) {}
    ValidationFailure(QString code, QString messageTemplate, QStringList args = {})
        : AppFailure(Kind::Validation, std::move(code), std::move(messageTemplate), std::move(args), {})
    {
    }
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

// Thrown inside a write transaction to roll it back; the service catches it
// and returns the failure to its caller.
struct Refusal {
    AppFailure failure;
};

} // namespace korvane
