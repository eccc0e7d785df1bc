#pragma once
#include <stdexcept>
#include <string>

namespace Tovra::Core {

// A value outside what a record or codec accepts. ParamName() is the member or parameter refused.
class ArgumentOutOfRangeError : public std::out_of_range {
public:
    ArgumentOutOfRangeError(std::string paramName, const std::string& message)
        : std::out_of_range(paramName + ": " + message), paramName_(std::move(paramName)) {}
    const std::string& ParamName() const noexcept { return paramName_; }

private:
    std::string paramName_;
};

// The caller's stop token was triggered. Never converted into a reading: a caller that cancels
// sees cancellation.
class OperationCanceledError : public std::runtime_error {
public:
    OperationCanceledError() : std::runtime_error("operation cancelled") {}
};

// A deadline passed before the work finished (the work may still be running).
class DeadlineExceededError : public std::runtime_error {
public:
    DeadlineExceededError() : std::runtime_error("operation timed out") {}
};

}  // namespace Tovra::Core
