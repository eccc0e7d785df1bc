#pragma once
#include <exception>
#include <string>
#include <vector>

#include "tray/drawing/Composition.h"

namespace Tovra::Tray::Testing {

// One line the drawing layer logged, with the text of the failure it carried (empty without).
struct Logged {
    std::string Message;
    std::string Error;
};

// A log that keeps every line in `lines`, which must outlive it.
inline DrawingLog CaptureLog(std::vector<Logged>& lines) {
    return [&lines](const std::string& message, const std::exception_ptr& error) {
        std::string text;
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        }
        lines.push_back({ message, text });
    };
}

}  // namespace Tovra::Tray::Testing
