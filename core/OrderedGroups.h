#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Text.h"

namespace Tovra::Core {

// Groups items by a text key compared ignoring case: groups in order of first appearance, items
// in their original order within each group.
template <typename T, typename Key>
std::vector<std::vector<T>> GroupIgnoringCase(const std::vector<T>& items, Key key) {
    std::vector<std::vector<T>> groups;
    std::unordered_map<std::string, std::size_t, IgnoreCaseHash, IgnoreCaseEqual> index;
    for (const auto& item : items) {
        auto [it, inserted] = index.try_emplace(key(item), groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(item);
    }
    return groups;
}

}  // namespace Tovra::Core
