#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Text.h"

namespace Tovra::Tray {

// A map from device id (or any id compared ordinally ignoring case) that remembers the order in
// which keys were first added. Replacing a value keeps its place and the key's first spelling;
// removal closes the gap. Several model rules take "the first entry in table order", so the order
// must not depend on hashing.
template <typename V>
class IdMap {
public:
    struct Entry {
        std::string Key;
        V Value;
        bool operator==(const Entry&) const = default;
    };

    const V* Find(std::string_view id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &entries_[it->second].Value;
    }
    V* Find(std::string_view id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &entries_[it->second].Value;
    }
    // The key as first stored, or null.
    const std::string* FindKey(std::string_view id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &entries_[it->second].Key;
    }
    bool Contains(std::string_view id) const { return index_.find(id) != index_.end(); }

    // True when the key was new.
    bool Set(std::string_view id, V value) {
        if (auto* existing = Find(id)) {
            *existing = std::move(value);
            return false;
        }
        index_.emplace(std::string(id), entries_.size());
        entries_.push_back(Entry{std::string(id), std::move(value)});
        return true;
    }
    // Adds only when absent; true when added.
    bool Add(std::string_view id, V value) {
        if (Contains(id)) return false;
        return Set(id, std::move(value));
    }
    bool Remove(std::string_view id) {
        auto it = index_.find(id);
        if (it == index_.end()) return false;
        const std::size_t position = it->second;
        index_.erase(it);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
        for (auto& [key, at] : index_)
            if (at > position) --at;
        return true;
    }
    void Clear() {
        entries_.clear();
        index_.clear();
    }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

    // Entries equal in content and order (keys ignoring case).
    bool operator==(const IdMap& other) const {
        if (size() != other.size()) return false;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!Core::EqualsIgnoreCase(entries_[i].Key, other.entries_[i].Key) ||
                !(entries_[i].Value == other.entries_[i].Value)) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Core::IgnoreCaseHash, Core::IgnoreCaseEqual> index_;
};

// A set of ids ignoring case, in the order they were added.
class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<std::string_view> ids) {
        for (auto id : ids) Add(id);
    }
    bool Contains(std::string_view id) const { return map_.Contains(id); }
    bool Add(std::string_view id) { return map_.Add(id, Present{}); }
    bool Remove(std::string_view id) { return map_.Remove(id); }
    void Clear() { map_.Clear(); }
    std::size_t size() const noexcept { return map_.size(); }
    bool empty() const noexcept { return map_.empty(); }
    std::vector<std::string> ToVector() const {
        std::vector<std::string> ids;
        ids.reserve(map_.size());
        for (const auto& entry : map_) ids.push_back(entry.Key);
        return ids;
    }
    bool operator==(const IdSet& other) const { return map_ == other.map_; }

private:
    struct Present {
        bool operator==(const Present&) const = default;
    };
    IdMap<Present> map_;
};

}  // namespace Tovra::Tray
