// The installer's exceptions. Every one carries the message the user sees; the
// application's top-level handler shows Message() in a plain box and goes on.
//
// Design names: none. Windows API names: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY,
// ERROR_BAD_FORMAT, ERROR_INVALID_PARAMETER, ERROR_ALREADY_EXISTS,
// ERROR_BAD_EXE_FORMAT and ERROR_CANCELLED. The other names are the project's own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Base of all installer exceptions. The message is an 8-bit ANSI text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

// A value outside the range its type or caller allows.
class ERangeError : public Exception {
public:
    explicit ERangeError(const std::string& Message = "Range check error") : Exception(Message) {}
};

// Checked integer arithmetic overflowed.
class EIntOverflow : public Exception {
public:
    explicit EIntOverflow(const std::string& Message = "Integer overflow") : Exception(Message) {}
};

// A failed internal assertion (a caller error).
class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(const std::string& Message) : Exception(Message) {}
};

// zlib rejected the data it was given to inflate.
class EZDecompressionError : public Exception {
public:
    explicit EZDecompressionError(const std::string& Message) : Exception(Message) {}
};

// An operating-system call failed: "System Error.  Code: %d." CR LF + the text.
class EOSError : public Exception {
public:
    EOSError(std::uint32_t Code, const std::string& Text);
    std::uint32_t ErrorCode() const { return FCode; }

private:
    std::uint32_t FCode;
};

// A resource of the program that does not exist.
class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::string& Name) : Exception("Resource " + Name + " not found") {}
};

// A file that could not be opened.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& FileName, const std::string& Reason)
        : Exception("Cannot open file \"" + FileName + "\". " + Reason)
    {
    }
};

// Windows error codes the platform layer reports.
enum : std::uint32_t {
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_CANCELLED = 1223,
};
