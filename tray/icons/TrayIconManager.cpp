/*
 * Keeps the notification icons matching TrayIconPlan and paces retries when the shell refuses
 * them. TrayIconManager indexes the same TrayIcon objects three ways: iconsByKey_ owns them, while
 * iconsById_ and keysById_ look them up by shell id and must be filled and erased together with
 * it. TrayIconRetry is only a back-off counter; TrayIconDriver runs Sync and arms or stops the
 * retry timer from the resulting registration state. Ids come from ReserveId and stay in reserved_
 * after an icon is removed, so a key that comes back gets its old id.
 */
#include "tray/icons/TrayIconManager.h"

#include <algorithm>
#include <set>

#include "tray/drawing/Graphics.h"

namespace Tovra::Tray {

namespace {
// The failures one icon may have without stopping the others: the platform refusing (COM, Win32)
// or giving back nothing.
bool IsIconFailure(const std::exception& error) noexcept {
    // Only these three exception types, or types derived from them, count as a per-icon failure;
    // callers rethrow anything else.
    return dynamic_cast<const ComError*>(&error) || dynamic_cast<const Win32Error*>(&error) ||
           dynamic_cast<const InvalidOperationError*>(&error);
}
}  // namespace

TrayIconManager::TrayIconManager(ITrayShell& shell, std::uint32_t callbackMessage, TrayErrorLog log)
    : shell_(shell), callbackMessage_(callbackMessage), log_(std::move(log)) {}

TrayIconManager::~TrayIconManager() { Dispose(); }

// Clamped so the size never falls below Compute's minimum of 8.
int TrayIconManager::IconSize(const Bounds& placement) const { return std::clamp(shell_.SmallIconMetric(placement), 8, 256); }

void TrayIconManager::Sync(const TrayIconInputs& inputs, bool suppressTooltips, bool show) {
    const auto plan = TrayIconPlan::Build(inputs, suppressTooltips, show);
    // Uses iconsByKey_'s comparator, so the removal pass matches keys exactly as the map does.
    std::set<std::string, Core::IgnoreCaseLess> planned;
    for (const auto& slot : plan) {
        planned.insert(slot.Key);
        auto found = iconsByKey_.find(slot.Key);
        if (found == iconsByKey_.end()) {
            // All three maps are filled before Update runs, so an icon that fails to register is
            // still tracked and is tried again on the next Sync.
            const std::uint32_t id = TrayIconPlan::ReserveId(slot.Key, reserved_);
            auto icon = std::make_unique<TrayIcon>(shell_, callbackMessage_, id);
            iconsById_[id] = icon.get();
            keysById_[id] = slot.Key;
            found = iconsByKey_.emplace(slot.Key, std::move(icon)).first;
        }
        TrayIcon& icon = *found->second;
        const auto own = icon.TryGetRect();
        // An icon the shell has not placed yet has no rectangle; the taskbar anchor then decides
        // which monitor sets its size.
        const Bounds rect = own ? *own : shell_.TaskbarAnchor();
        try {
            icon.Update(slot.Appearance, IconSize(rect), slot.Tooltip);
            // A new icon was drawn at the anchor's monitor; once the shell places it, draw it again
            // if its own monitor has another DPI (Update skips the redraw when the size is the same).
            if (!own) {
                if (const auto placed = icon.TryGetRect()) icon.Update(slot.Appearance, IconSize(*placed), slot.Tooltip);
            }
        } catch (const std::exception& error) {
            // Any other exception leaves the loop at once, so later slots are not updated and the
            // removal pass does not run.
            if (!IsIconFailure(error)) throw;
            if (log_) log_("更新单个托盘图标失败", error);
        }
    }
    // Every icon whose key is not in the plan is dropped from all three maps; its id stays in
    // reserved_.
    for (auto it = iconsByKey_.begin(); it != iconsByKey_.end();) {
        if (planned.contains(it->first)) {
            ++it;
            continue;
        }
        const std::uint32_t id = it->second->Id();
        iconsById_.erase(id);
        keysById_.erase(id);
        // Cleared so TryGetRect no longer prefers an id that has no icon.
        if (lastUsedId_ == id) lastUsedId_.reset();
        it = iconsByKey_.erase(it);  // the icon's destructor deletes it from the shell
    }
}

void TrayIconManager::Recover() noexcept {
    // Only the flags change; Update then sends Add with the kept image_, and redraws only if the
    // appearance or size changed.
    for (auto& [key, icon] : iconsByKey_) icon->MarkUnregistered();
}

std::optional<Bounds> TrayIconManager::TryGetRect(std::optional<std::uint32_t> preferredId) const {
    // Tries preferredId, then lastUsedId_; an id that is unset, unknown, or whose icon has no
    // rectangle falls through, and the last loop takes the lowest id that has a rectangle.
    for (const auto& id : { preferredId, lastUsedId_ }) {
        if (!id) continue;
        if (const auto found = iconsById_.find(*id); found != iconsById_.end()) {
            if (const auto rect = found->second->TryGetRect()) return rect;
        }
    }
    for (const auto& [id, icon] : iconsById_) {
        if (const auto rect = icon->TryGetRect()) return rect;
    }
    return std::nullopt;
}

bool TrayIconManager::ContainsCursor(std::int32_t x, std::int32_t y) const {
    return std::any_of(iconsById_.begin(), iconsById_.end(), [&](const auto& entry) {
        const auto rect = entry.second->TryGetRect();
        return rect && rect->Left <= x && x < rect->Right && rect->Top <= y && y < rect->Bottom;
    });
}

bool TrayIconManager::AnyRegistered() const noexcept {
    return std::any_of(iconsByKey_.begin(), iconsByKey_.end(), [](const auto& e) { return e.second->IsRegistered(); });
}

// An empty manager reports false, where std::all_of alone would give true.
bool TrayIconManager::AllRegistered() const noexcept {
    return !iconsByKey_.empty() &&
           std::all_of(iconsByKey_.begin(), iconsByKey_.end(), [](const auto& e) { return e.second->IsRegistered(); });
}

std::optional<std::string> TrayIconManager::KeyForId(std::uint32_t id) const {
    const auto found = keysById_.find(id);
    return found == keysById_.end() ? std::nullopt : std::optional(found->second);
}

const TrayIcon* TrayIconManager::Find(std::string_view key) const {
    const auto found = iconsByKey_.find(key);
    return found == iconsByKey_.end() ? nullptr : found->second.get();
}

void TrayIconManager::RemoveAll() {
    // The lookup maps are cleared before the owning map, so they never hold pointers to destroyed
    // icons; destroying each TrayIcon removes it from the shell, and reserved_ is kept.
    iconsById_.clear();
    keysById_.clear();
    iconsByKey_.clear();
    shell_.ReleaseRenderer();
}

void TrayIconManager::Clear() {
    RemoveAll();
    lastUsedId_.reset();
}

void TrayIconManager::Dispose() { RemoveAll(); }

TrayIconRetry::Arming TrayIconRetry::Arm() noexcept {
    static constexpr std::uint32_t Delays[] = { 2000, 5000, 10000, 60000 };
    // The delay is read before the count grows, and the count stops at 3, so after 2000, 5000 and
    // 10000 every further arming gives 60000; IsFirstFailure holds only at attempt 0, that is, at
    // the start or after Stop.
    const Arming arming{ Delays[attempt_], attempt_ == 0 };
    attempt_ = std::min(attempt_ + 1, 3);
    armed_ = true;
    return arming;
}

// The result tells the driver whether to kill the timer; the back-off also restarts at 2 s.
bool TrayIconRetry::Stop() noexcept {
    const bool wasArmed = armed_;
    armed_ = false;
    attempt_ = 0;
    return wasArmed;
}

TrayIconDriver::TrayIconDriver(TrayIconManager& manager, TrayIconTimer timer, TrayLineLog logLine,
                               TrayErrorLog logError)
    : manager_(manager), timer_(std::move(timer)), logLine_(std::move(logLine)), logError_(std::move(logError)) {}

void TrayIconDriver::ArmRetry() {
    const auto arming = retry_.Arm();
    if (arming.IsFirstFailure && logLine_) logLine_("托盘图标注册失败，将重试");
    // Each arming sets the timer again with the new delay.
    if (timer_.Set) timer_.Set(arming.DelayMilliseconds);
}

void TrayIconDriver::StopRetry() {
    if (retry_.Stop() && timer_.Kill) timer_.Kill();
}

TrayIconDriver::Outcome TrayIconDriver::Refresh(const TrayIconInputs& inputs) {
    // While the shell refuses every icon, the retry timer paces the attempts.
    if (retry_.IsArmed() && !manager_.AnyRegistered()) return Outcome::Waiting;
    try {
        manager_.Sync(inputs, false, true);
    } catch (const std::exception& error) {
        // A failure escaping Sync is retried like a refusal; ReserveId running out of ids throws
        // InvalidOperationError and lands here.
        if (!IsIconFailure(error)) throw;
        if (logError_) logError_("同步托盘图标失败，将重试", error);
        ArmRetry();
        return Outcome::SyncFailed;
    }
    // A partly registered set keeps the back-off growing; only a fully registered set resets it.
    if (manager_.AllRegistered()) StopRetry();
    else ArmRetry();
    return Outcome::Synced;
}

void TrayIconDriver::OnTaskbarCreated() {
    // StopRetry disarms the retry, so the caller's next Refresh is not held back as Waiting and
    // adds every icon again.
    manager_.Recover();
    StopRetry();
}

void TrayIconDriver::Hide() {
    // Clear also drops the last-used id, while reserved ids remain.
    manager_.Clear();
    StopRetry();
}

}  // namespace Tovra::Tray
