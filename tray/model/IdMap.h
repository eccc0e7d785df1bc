#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Text.h"

namespace Tovra::Tray {

namespace IdKeys {

// Ids hashed and compared ignoring ASCII case, eight bytes at a time: every poll looks the same
// ids up in several tables, and a byte-at-a-time hash of each id was most of what that cost.
// Agrees with Core::EqualsIgnoreCase.
inline std::uint64_t Word(const char* bytes, std::size_t count) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

// The word with every byte 'a' to 'z' made upper case.
constexpr std::uint64_t Upper(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const std::uint64_t low7 = word & ~high;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * ones;      // high bit: byte >= 'a'
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * ones;    // high bit: byte > 'z'
    const std::uint64_t lower = atLeastA & ~aboveZ & ~word & high;  // ASCII lower-case letters
    return word ^ (lower >> 2);
}

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ id.size();
        std::size_t at = 0;
        for (; at + 8 <= id.size(); at += 8) hash = (hash ^ Upper(Word(id.data() + at, 8))) * 0xFF51AFD7ED558CCDull;
        if (at < id.size()) hash = (hash ^ Upper(Word(id.data() + at, id.size() - at))) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
        return static_cast<std::size_t>(hash);
    }
};

struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        if (a.size() != b.size()) return false;
        if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
        std::size_t at = 0;
        for (; at + 8 <= a.size(); at += 8)
            if (Upper(Word(a.data() + at, 8)) != Upper(Word(b.data() + at, 8))) return false;
        return at == a.size() || Upper(Word(a.data() + at, a.size() - at)) == Upper(Word(b.data() + at, b.size() - at));
    }
};

// An id with its hash, for a rule that looks the same id up in several tables: it is folded once.
struct Key {
    explicit Key(std::string_view id) noexcept : Id(id), Hashed(Hash{}(id)) {}
    std::string_view Id;
    std::size_t Hashed;
};

}  // namespace IdKeys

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

    const V* Find(std::string_view id) const { return Find(IdKeys::Key(id)); }
    V* Find(std::string_view id) { return Find(IdKeys::Key(id)); }
    const V* Find(const IdKeys::Key& key) const {
        const std::size_t at = Position(key.Id, key.Hashed);
        return at == npos ? nullptr : &entries_[at].Value;
    }
    V* Find(const IdKeys::Key& key) {
        const std::size_t at = Position(key.Id, key.Hashed);
        return at == npos ? nullptr : &entries_[at].Value;
    }
    // The key as first stored, or null.
    const std::string* FindKey(std::string_view id) const {
        const std::size_t at = Position(id);
        return at == npos ? nullptr : &entries_[at].Key;
    }
    bool Contains(std::string_view id) const { return Position(id) != npos; }
    bool Contains(const IdKeys::Key& key) const { return Position(key.Id, key.Hashed) != npos; }

    // True when the key was new.
    bool Set(std::string_view id, V value) { return Set(IdKeys::Key(id), std::move(value)); }
    bool Set(const IdKeys::Key& key, V value) {
        if (const std::size_t at = Position(key.Id, key.Hashed); at != npos) {
            entries_[at].Value = std::move(value);
            return false;
        }
        Append(key, std::move(value));
        return true;
    }
    // Adds only when absent; true when added.
    bool Add(std::string_view id, V value) { return Add(IdKeys::Key(id), std::move(value)); }
    bool Add(const IdKeys::Key& key, V value) {
        if (Position(key.Id, key.Hashed) != npos) return false;
        Append(key, std::move(value));
        return true;
    }
    bool Remove(std::string_view id) { return Remove(IdKeys::Key(id)); }
    bool Remove(const IdKeys::Key& key) {
        const std::size_t at = Position(key.Id, key.Hashed);
        if (at == npos) return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(at));
        if (at < marked_) --marked_;
        Reindex();
        return true;
    }
    // Removes, in one pass, every entry for which pick (called once per entry, in table order)
    // returns true; the others keep their order. Removing entries one by one re-indexes the table
    // each time. Returns how many were removed.
    template <typename Pick>
    std::size_t RemoveIf(Pick pick) {
        std::size_t kept = 0;
        std::size_t markedKept = 0;
        for (std::size_t at = 0; at < entries_.size(); ++at) {
            if (pick(std::as_const(entries_[at]))) continue;
            if (at < marked_) ++markedKept;
            if (kept != at) {
                entries_[kept] = std::move(entries_[at]);
                hashes_[kept] = hashes_[at];
            }
            ++kept;
        }
        const std::size_t removed = entries_.size() - kept;
        if (removed == 0) return 0;
        marked_ = markedKept;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(kept), hashes_.end());
        Reindex();
        return removed;
    }
    void Clear() {
        entries_.clear();
        hashes_.clear();
        slots_.clear();
        marked_ = 0;
    }

    // Entries are added at the end, so those present at the last Mark() still come first: the
    // first MarkedCount() entries were there then, and every later one was added since.
    void Mark() noexcept { marked_ = entries_.size(); }
    std::size_t MarkedCount() const noexcept { return marked_; }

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
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t Position(std::string_view id) const {
        return entries_.empty() ? npos : Position(id, IdKeys::Hash{}(id));
    }
    // Open addressing over a power-of-two table at most half full: a slot holds an entry's
    // position + 1, or 0 when empty. Each entry's hash is kept, so a probe compares keys only on
    // a full hash match.
    std::size_t Position(std::string_view id, std::size_t hash) const {
        if (slots_.empty()) return npos;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t taken = slots_[slot];
            if (taken == 0) return npos;
            const std::size_t at = taken - 1;
            if (hashes_[at] == hash && IdKeys::Equal{}(entries_[at].Key, id)) return at;
        }
    }
    void Append(const IdKeys::Key& key, V value) {
        entries_.push_back(Entry{std::string(key.Id), std::move(value)});
        hashes_.push_back(key.Hashed);
        if (entries_.size() * 2 > slots_.size())
            Reindex();
        else
            Place(entries_.size() - 1);
    }
    void Place(std::size_t at) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hashes_[at] & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(at + 1);
    }
    void Reindex() {
        std::size_t capacity = 8;
        while (capacity < entries_.size() * 2) capacity *= 2;
        slots_.assign(entries_.empty() ? 0 : capacity, 0);
        for (std::size_t at = 0; at < entries_.size(); ++at) Place(at);
    }

    std::vector<Entry> entries_;
    std::vector<std::size_t> hashes_;   // of each entry, in the same order
    std::vector<std::uint32_t> slots_;  // the index
    std::size_t marked_ = 0;            // the entries kept since the last Mark()
};

// A set of ids ignoring case, in the order they were added.
class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<std::string_view> ids) {
        for (auto id : ids) Add(id);
    }
    bool Contains(std::string_view id) const { return map_.Contains(id); }
    bool Contains(const IdKeys::Key& key) const { return map_.Contains(key); }
    bool Add(std::string_view id) { return map_.Add(id, Present{}); }
    bool Add(const IdKeys::Key& key) { return map_.Add(key, Present{}); }
    bool Remove(std::string_view id) { return map_.Remove(id); }
    bool Remove(const IdKeys::Key& key) { return map_.Remove(key); }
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
