#pragma once
// Runs a function when its scope is left, also by a failure.
#include <utility>

namespace quill::platform {

template <typename F> class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F f_;
};

} // namespace quill::platform
