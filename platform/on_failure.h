#pragma once
// Runs a function only when its scope is left by a failure (an exception
// thrown after the guard was made).
#include <exception>
#include <utility>

namespace quill::platform {

template <typename F> class OnFailure {
public:
    explicit OnFailure(F f) : f_(std::move(f)), failing_(std::uncaught_exceptions()) {}
    ~OnFailure() {
        if (std::uncaught_exceptions() > failing_) f_();
    }
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;

private:
    F f_;
    int failing_;
};

} // namespace quill::platform
