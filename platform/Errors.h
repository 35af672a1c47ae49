// The installer's exceptions. Every one carries the message the user sees; the
// application's top-level handler shows Message() in a plain box and goes on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Base of all installer exceptions. The message is an 8-bit ANSI text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A value outside the range its type or caller allows.
class ERangeError : public Exception {
public:
    explicit ERangeError(const std::string& message = "Range check error") : Exception(message) {}
};

// Checked integer arithmetic overflowed.
class EIntOverflow : public Exception {
public:
    explicit EIntOverflow(const std::string& message = "Integer overflow") : Exception(message) {}
};

// A failed internal assertion (a caller error).
class EAssertionFailed : public Exception {
public:
    explicit EAssertionFailed(const std::string& message) : Exception(message) {}
};

// zlib rejected the data it was given to inflate.
class EZDecompressionError : public Exception {
public:
    explicit EZDecompressionError(const std::string& message) : Exception(message) {}
};

// An operating-system call failed: "System Error.  Code: %d." CR LF + the text.
class EOSError : public Exception {
public:
    EOSError(std::uint32_t code, const std::string& text);
    std::uint32_t ErrorCode() const { return Code; }

private:
    std::uint32_t Code;
};

// A resource of the program that does not exist.
class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::string& name) : Exception("Resource " + name + " not found") {}
};

// A file that could not be opened.
class EFOpenError : public Exception {
public:
    EFOpenError(const std::string& fileName, const std::string& reason)
        : Exception("Cannot open file \"" + fileName + "\". " + reason)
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
    ERROR_CANCELLED = 1223,
};
