#pragma once
// The one seam of the OS layer. Each set of system calls that tests replace
// (DirectorySystem, FileMover, FileOps) is an interface with a static real():
// the real calls. calls<T>() is the set in force: the real one unless a test
// installed its own for a scope with ScopedFake<T>. Every call reports a
// failure as the errno it met; the Windows-style code a message is chosen by
// is made from that errno in one place, windowsErrorCode (win_error.h).
//
// Threads: the calls are made on the window's thread, on the one worker
// thread that runs the commands' work (app/work), and on the short-lived
// threads that look up the journals' files (state_files.cpp). The calls in
// force are a plain pointer, read by all of them and never locked: a fake is
// installed and removed on one thread while no work is under way (a test does
// it before a command starts and after it has ended); handing the work to the
// worker thread and waiting for its end order the change before every read.
#include <type_traits>
#include <utility>

namespace quill::platform {

template <class Calls> Calls*& installedCalls() {
    static Calls* installed = nullptr;
    return installed;
}

// The calls in force.
template <class Calls> Calls& calls() {
    Calls* installed = installedCalls<Calls>();
    return installed ? *installed : Calls::real();
}

// Installs fake as the calls of its interface for the life of this object,
// then puts back the ones that were in force before. The interface is named,
// never deduced from the fake: ScopedFake<FileMover> installed(mover).
template <class Calls> class ScopedFake {
public:
    explicit ScopedFake(std::type_identity_t<Calls>& fake)
        : previous_(std::exchange(installedCalls<Calls>(), &fake)) {}
    ~ScopedFake() { installedCalls<Calls>() = previous_; }
    ScopedFake(const ScopedFake&) = delete;
    ScopedFake& operator=(const ScopedFake&) = delete;

private:
    Calls* previous_;
};

} // namespace quill::platform
