#pragma once
#include <string>
#include <utility>

namespace Tovra::Tray {

// The update cache of the data folder. For now it only knows where it lives; the update client
// keeps its downloads there.
class UpdateFiles {
public:
    explicit UpdateFiles(std::string folder) : folder_(std::move(folder)) {}
    const std::string& Folder() const noexcept { return folder_; }

private:
    std::string folder_;
};

}  // namespace Tovra::Tray
