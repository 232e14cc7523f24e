#pragma once
// Failures are exceptions that carry their finished message (bytes, like every
// text of the program); the one error display shows them.
#include <stdexcept>
#include <string>

namespace quill {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A refused file-system operation (rename, making the working directory
// current). The code is the Windows-style error number the messages use.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The message the I/O error shows for a code.
std::string ioErrorMessage(int code);

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
};
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
class EListError : public Exception {
public:
    using Exception::Exception;
};
class EStringListError : public Exception {
public:
    using Exception::Exception;
};

// Windows error numbers the program speaks in.
namespace winerr {
constexpr int fileNotFound = 2;
constexpr int pathNotFound = 3;
constexpr int tooManyOpenFiles = 4;
constexpr int accessDenied = 5;
constexpr int sharingViolation = 32;
constexpr int notSupported = 50; // ERROR_NOT_SUPPORTED: a rename the folder took but did not make
constexpr int alreadyExists = 183;
} // namespace winerr

} // namespace quill
