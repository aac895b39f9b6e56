#pragma once
// Exceptions of the runtime layer. Program code raises these with their exact messages; the
// toolkit's dispatch point catches them and shows the application's error box.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// A text that does not convert to a number or a truth value.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened for reading ("Cannot open file %s").
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created or written ("Cannot create file %s").
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// The exact messages the user sees; %s is replaced by the offending text or file name.
std::string FormatMessage(const char* pattern, const std::string& arg);
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidBoolean = "'%s' is not a valid boolean value";
inline constexpr const char* SInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SFCreateError = "Cannot create file %s";
