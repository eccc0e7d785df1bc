#pragma once
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra::Tray {

// Holds one of the orchestration's window objects (the panel, the menu, the hover card or the
// banner) and keeps it alive while one of its own calls runs.
//
// A call into a window can come back into the orchestration before it returns: choosing a setting
// in the panel applies the settings, which re-renders the panel, and a failed render destroys it;
// Windows delivers the messages a window's own calls send (moving, showing, focusing it) to its
// procedure in the middle of those calls. When that inner work destroys the window, the object must
// outlive the call still running on it. So every call goes through operator->, which pins the
// holder until the call returns, and the window procedures pin it while they run. Destroy forgets
// the window at once (nothing finds it any more) and disposes and deletes it when the outermost
// pinned call has returned. UI thread only.
template <typename Window>
class WindowHolder {
public:
    // Pins the holder for one call made through it, or for a scope (Pin).
    class Call {
    public:
        Call(const WindowHolder& holder, Window* window) noexcept : holder_(holder), window_(window) {
            ++holder_.calls_;
        }
        ~Call() { holder_.Leave(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        Window* operator->() const noexcept { return window_; }

    private:
        const WindowHolder& holder_;
        Window* window_;
    };

    WindowHolder() = default;
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;
    ~WindowHolder() {
        Destroy();
        Release();
    }

    // The call lasts until the end of the full expression, so the window outlives it.
    Call operator->() const noexcept { return Call(*this, current_.get()); }
    // Keeps whatever this holder held or holds alive until the returned pin goes.
    [[nodiscard]] Call Pin() const noexcept { return Call(*this, current_.get()); }

    Window* get() const noexcept { return current_.get(); }
    explicit operator bool() const noexcept { return current_ != nullptr; }
    friend bool operator==(const WindowHolder& holder, std::nullptr_t) noexcept { return !holder.current_; }

    // The new window; one still held is destroyed.
    void Reset(std::unique_ptr<Window> window) {
        Destroy();
        current_ = std::move(window);
    }
    // Forgets the window; it is disposed and deleted now, or when the outermost call running on
    // this holder returns.
    void Destroy() noexcept {
        if (current_) retired_.push_back(std::move(current_));
        if (calls_ == 0) Release();
    }
    // Windows forgotten but still waiting for a call of theirs to return.
    std::size_t Retired() const noexcept { return retired_.size(); }

private:
    void Leave() const noexcept {
        if (--calls_ == 0) Release();
    }
    void Release() const noexcept {
        // Disposing may bring further messages (and destroys) in; they join the next round.
        while (!retired_.empty()) {
            auto batch = std::move(retired_);
            retired_.clear();
            for (auto& window : batch) window->Dispose();
        }
    }

    std::unique_ptr<Window> current_;
    // A pinned call on a const holder may still end in a destroy, so these change under const.
    mutable std::vector<std::unique_ptr<Window>> retired_;
    mutable int calls_ = 0;
};

}  // namespace Tovra::Tray
