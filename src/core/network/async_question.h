#pragma once

#include "core/network/async.h"

#include <optional>
#include <utility>

namespace korvane::async {

// A question a model asks the person through a dialog and awaits. At most
// one is open: asking again, or dropping the question (its page closed),
// answers the one still open with `unanswered`, so the flow awaiting it ends
// instead of waiting for a dialog nobody will see.
template <typename T>
class Question {
public:
    explicit Question(T unanswered) : unanswered_(std::move(unanswered)) {}
    Question(const Question &) = delete;
    Question &operator=(const Question &) = delete;
    ~Question() { withdraw(); }

    QFuture<T> ask()
    {
        withdraw();
        open_.emplace();
        return open_->future();
    }

    bool isOpen() const { return open_.has_value(); }

    // The person's answer; false when nothing was asked.
    template <typename U>
    bool answer(U &&value)
    {
        if (const auto open = std::exchange(open_, std::nullopt)) {
            open->resolve(std::forward<U>(value));
            return true;
        }
        return false;
    }

    void withdraw() { answer(unanswered_); }

private:
    T unanswered_;
    std::optional<Promise<T>> open_;
};

} // namespace korvane::async
