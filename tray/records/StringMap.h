#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Text.h"

namespace Tovra::Tray {

enum class KeyComparison : std::int32_t { Exact = 0, IgnoreCase = 1 };

// A map from text keys that yields its entries in insertion order, so a saved file lists them in
// the order they were made and equal content always gives equal bytes. Setting an existing key
// (as the map compares keys) replaces the value in place and keeps the key's first spelling.
// Two maps are equal when they hold the same entries in the same order; the comparison mode takes
// no part.
template <typename V>
class StringMap {
public:
    using Entry = std::pair<std::string, V>;

    StringMap() = default;
    explicit StringMap(KeyComparison comparison) : comparison_(comparison) {}
    StringMap(KeyComparison comparison, std::initializer_list<Entry> entries) : comparison_(comparison) {
        for (const auto& e : entries) Set(e.first, e.second);
    }

    KeyComparison Comparison() const noexcept { return comparison_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

    const V* Find(std::string_view key) const {
        auto it = index_.find(IndexKey(key));
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    void Set(std::string_view key, V value) {
        std::string indexKey = IndexKey(key);
        if (auto it = index_.find(indexKey); it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        index_.emplace(std::move(indexKey), entries_.size());
        entries_.emplace_back(std::string(key), std::move(value));
    }

    bool Remove(std::string_view key) {
        auto it = index_.find(IndexKey(key));
        if (it == index_.end()) return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
        Reindex();
        return true;
    }

    bool operator==(const StringMap& other) const { return entries_ == other.entries_; }

private:
    std::string IndexKey(std::string_view key) const {
        return comparison_ == KeyComparison::IgnoreCase ? Core::ToUpperInvariant(key) : std::string(key);
    }
    void Reindex() {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(IndexKey(entries_[i].first), i);
    }

    KeyComparison comparison_ = KeyComparison::Exact;
    std::vector<Entry> entries_{};
    std::unordered_map<std::string, std::size_t> index_{};
};

}  // namespace Tovra::Tray
