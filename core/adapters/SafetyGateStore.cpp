/*
 * Keeps the blocklist of collection signatures, the recent rejections and the handlers told of
 * each rejection. Every blocklist entry carries a sequence number from one counter, renewed when
 * the entry is blocked or looked up, which Snapshot uses to keep the most recently used entries
 * for the state file and Load assigns afresh in saved order. Version rises only when the blocklist
 * gains an entry or is emptied, so the owner knows when to save. Handlers live in an atomically
 * swapped list and are called outside the mutex.
 */
#include "core/adapters/SafetyGateStore.h"

#include <algorithm>
#include <exception>
#include <regex>

namespace Tovra::Core::Adapters {

namespace {

// An absent id leaves its field empty, so a collection without a vendor id gives a signature
// starting with ':'.
std::string HexField(const std::optional<std::uint16_t>& value) { return value ? Hex4(*value) : std::string(); }
// An absent length writes "0", so absent and zero lengths give the same signature.
std::string LengthField(const std::optional<std::uint16_t>& value) { return std::to_string(value.value_or(0)); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only well-formed signatures come back from the state file: one saved while the vendor id was
// unknown names no collection reliably and is dropped.
bool IsStorableSignature(std::string_view signature) {
    // Each id field needs exactly four hex digits, so a signature with an empty field is refused;
    // lengths take one to five decimal digits.
    static const auto* pattern = new std::regex(  // never destroyed, as work at exit may use it
        "^[0-9A-F]{4}:[0-9A-F]{4}:[0-9A-F]{4}:[0-9A-F]{4}:[0-9]{1,5}:[0-9]{1,5}:[0-9]{1,5}$",
        std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(signature.begin(), signature.end(), *pattern);
}

}  // namespace

SafetyGateStore::SafetyGateStore(LogSink log)
    : handlers_(std::make_shared<const HandlerList>()), log_(std::move(log)) {}

SafetyGateStore::SafetyGateStore(const SafetyGateSnapshot& saved, LogSink log) : SafetyGateStore(std::move(log)) {
    Load(saved);
}

std::string SafetyGateStore::Signature(const HidInterface& c) {
    return HexField(c.VendorId) + ":" + HexField(c.ProductId) + ":" + HexField(c.UsagePage) + ":" + HexField(c.Usage) +
           ":" + LengthField(c.InputLength) + ":" + LengthField(c.OutputLength) + ":" + LengthField(c.FeatureLength);
}

std::optional<std::string> SafetyGateStore::IsBlocked(std::string_view signature) {
    std::lock_guard lock(mutex_);
    auto it = blocklist_.find(signature);
    if (it == blocklist_.end()) return std::nullopt;
    // Renewing the sequence moves the entry to the newest end, keeping it within the 64 that
    // Snapshot saves.
    it->second.Sequence = ++sequence_;
    return it->second.Reason;
}

bool SafetyGateStore::Block(const HidInterface& collection, std::string reason) {
    auto signature = Signature(collection);
    {
        std::lock_guard lock(mutex_);
        // A signature already blocked neither changes Version nor records a rejection.
        if (blocklist_.contains(signature)) return false;
        blocklist_.emplace(std::move(signature), Entry{reason, ++sequence_});
        ++version_;
    }
    // Called after the lock is released, since it runs handlers through Raise.
    RecordRejection(collection, 3, std::move(reason));
    return true;
}

void SafetyGateStore::RecordRejection(const HidInterface& collection, int gate, std::string reason) {
    SafetyGateRejection rejection{
        .Signature = Signature(collection),
        .VendorId = collection.VendorId,
        .ProductId = collection.ProductId,
        .UsagePage = collection.UsagePage,
        .Usage = collection.Usage,
        .Gate = gate,
        .Reason = std::move(reason),
    };
    {
        std::lock_guard lock(mutex_);
        if (recent_.size() >= kRecentLimit) recent_.pop_front();
        recent_.push_back(rejection);
    }
    Raise(rejection);
}

void SafetyGateStore::Raise(const SafetyGateRejection& rejection) const {
    // A handler belongs to the tray or the report; its failure must not turn an adapter's
    // detection or read into an exception, so each one is contained and logged.
    const auto handlers = handlers_.load();
    for (const auto& handler : *handlers) {
        try {
            handler(rejection);
        } catch (const std::exception& e) {
            if (log_) log_(std::string("安全门拒绝事件处理失败：") + e.what());
        } catch (...) {
            if (log_) log_("安全门拒绝事件处理失败：未知异常");
        }
    }
}

void SafetyGateStore::Load(const SafetyGateSnapshot& saved) {
    std::lock_guard lock(mutex_);
    blocklist_.clear();
    sequence_ = 0;
    for (const auto& [key, reason] : saved) {
        // The cap counts stored entries, so a duplicate key that replaces an earlier one does not
        // use up a place.
        if (blocklist_.size() >= kSavedLimit) break;
        const auto signature = Trim(key);
        const auto trimmedReason = Trim(reason);
        if (signature.empty() || !IsStorableSignature(signature) || trimmedReason.empty()) continue;
        // A later duplicate replaces the earlier one, as a map built in this order would.
        blocklist_.insert_or_assign(ToUpperInvariant(signature), Entry{std::string(trimmedReason), ++sequence_});
    }
}

SafetyGateSnapshot SafetyGateStore::Snapshot() const {
    std::vector<std::pair<std::uint64_t, SafetyGateSnapshot::value_type>> entries;
    {
        std::lock_guard lock(mutex_);
        entries.reserve(blocklist_.size());
        for (const auto& [signature, entry] : blocklist_) entries.push_back({entry.Sequence, {signature, entry.Reason}});
    }
    // Newest first, then cut to 64 and walked backwards: sequences 1 to 70 are saved as 7 through
    // 70, with 7 first.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (entries.size() > kSavedLimit) entries.resize(kSavedLimit);
    SafetyGateSnapshot snapshot;
    snapshot.reserve(entries.size());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) snapshot.push_back(std::move(it->second));
    return snapshot;
}

std::vector<SafetyGateRejection> SafetyGateStore::RecentRejections() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

bool SafetyGateStore::Clear() {
    std::lock_guard lock(mutex_);
    const bool hadBlocks = !blocklist_.empty();
    const bool changed = hadBlocks || !recent_.empty();
    // Clearing only the rejections leaves Version alone, as nothing in the saved blocklist
    // changed.
    if (hadBlocks) ++version_;
    blocklist_.clear();
    recent_.clear();
    return changed;
}

int SafetyGateStore::BlockedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(blocklist_.size());
}

std::uint64_t SafetyGateStore::Version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void SafetyGateStore::AddRejectedHandler(RejectedHandler handler) {
    auto current = handlers_.load();
    for (;;) {
        // A failed exchange reloads current, so the retry copies the latest list and a handler
        // added at the same time is not lost.
        auto next = std::make_shared<HandlerList>(*current);
        next->push_back(handler);
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const HandlerList>(std::move(next)))) return;
    }
}

}  // namespace Tovra::Core::Adapters
