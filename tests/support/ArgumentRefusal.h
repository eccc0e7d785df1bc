#pragma once
#include <functional>
#include <string>

#include "core/Errors.h"

namespace Tovra::Testing {

// The parameter an ArgumentOutOfRangeError names when `build` throws one, else "built": for
// checking what a whitelist encoder refuses.
inline std::string RefusedParam(const std::function<void()>& build) {
    try {
        build();
    } catch (const Core::ArgumentOutOfRangeError& e) {
        return e.ParamName();
    }
    return "built";
}

}  // namespace Tovra::Testing
