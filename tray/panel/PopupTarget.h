#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// What a click or a key in the panel asks the application to do.
namespace Tovra::Tray {

enum class PopupAction : std::int32_t {
    None = 0, Refresh = 1, Settings = 2, Manage = 3, Later = 4, Dismiss = 5, Close = 6, Back = 7,
    ExpandSetting = 8, TrayMode = 9, Threshold = 10, PollInterval = 11, GameSilent = 12, Autostart = 13,
    AutoUpdate = 14, ShowBluetooth = 15, RuntimeEstimate = 16, Diagnostics = 17, Updates = 18, Rename = 19,
    TrayToggle = 20, Visibility = 21, Remove = 22, TaskbarSettings = 23, OpenDiagnostics = 24,
    CopyAndFeedback = 25, ToggleOffline = 26, Redetect = 27, CheckUpdatesAgain = 28, InstallUpdate = 29,
    OpenReleasePage = 30, CancelUpdate = 31, DisplayLocation = 32, TaskbarStyle = 33, TaskbarColor = 34,
    Theme = 35, GameEntryReminder = 36, FullChargeReminder = 37, DeviceThreshold = 38
};

std::string ToString(PopupAction action);

// The empty target (None, 0, no device) means nothing was hit or focused. Device ids compare
// ordinally: a target is the exact button that was drawn.
struct PopupTarget {
    PopupAction Action = PopupAction::None;
    int Value = 0;
    std::optional<std::string> DeviceId{};

    bool IsEmpty() const noexcept { return Action == PopupAction::None && Value == 0 && !DeviceId; }
    bool operator==(const PopupTarget&) const = default;
};

// "PopupTarget { Action = Refresh, Value = 0, DeviceId =  }"
std::string ToString(const PopupTarget& target);

// Pairs a button press with its release under pointer capture: only a press and a release on the
// same item count. The panel uses it with targets, the tray menu with item indexes.
template <typename T>
class PointerButtonState {
public:
    void Press(T item, bool captured) {
        pressed_ = std::move(item);
        isPressed_ = true;
        captured_ = captured;
    }
    // target: the released item when it matched the press, else T{}. The state is reset, and the
    // capture released when it was taken.
    bool Release(const T& released, const std::function<void()>& releaseCapture, T& target) {
        const bool matched = isPressed_ && released == pressed_;
        target = matched ? released : T{};
        const bool captured = captured_;
        Reset();
        if (captured && releaseCapture) releaseCapture();
        return matched;
    }
    // True when something was pressed or captured.
    bool Cancel(const std::function<void()>& releaseCapture = {}) {
        const bool result = captured_ || isPressed_;
        const bool captured = captured_;
        Reset();
        if (captured && releaseCapture) releaseCapture();
        return result;
    }

    const T& Pressed() const noexcept { return pressed_; }
    bool IsPressed() const noexcept { return isPressed_; }
    bool Captured() const noexcept { return captured_; }

private:
    void Reset() {
        pressed_ = T{};
        isPressed_ = false;
        captured_ = false;
    }

    T pressed_{};
    bool isPressed_ = false;
    bool captured_ = false;
};

}  // namespace Tovra::Tray
