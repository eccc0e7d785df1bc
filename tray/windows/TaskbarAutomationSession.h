#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "tray/strip/TaskbarStripAutomation.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/UiAutomation.h"

namespace Tovra::Tray::Windows {

// The COM object UI Automation calls on structure and bounds changes: one object serving both
// handler interfaces. Called on UI Automation's own threads, so the count is atomic and the signal
// must only take a lock briefly.
class TaskbarEventSink final : public Uia::IUIAutomationStructureChangedEventHandler,
                               public Uia::IUIAutomationPropertyChangedEventHandler {
public:
    // Starts with one reference, the caller's.
    explicit TaskbarEventSink(std::function<void()> signal) : signal_(std::move(signal)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE HandleStructureChangedEvent(Uia::IUIAutomationElement* sender,
                                                          Uia::StructureChangeType changeType,
                                                          SAFEARRAY* runtimeId) override;
    HRESULT STDMETHODCALLTYPE HandlePropertyChangedEvent(Uia::IUIAutomationElement* sender, Uia::PropertyId propertyId,
                                                         VARIANT newValue) override;

private:
    ~TaskbarEventSink() = default;
    void Fire() noexcept;

    std::atomic<ULONG> references_{1};
    std::function<void()> signal_;
};

// The worker thread's UI Automation connection to the taskbar (CUIAutomation8 in the
// multithreaded apartment), reading every descendant's cached properties in one call.
class UiaTaskbarSession final : public ITaskbarAutomationSession {
public:
    std::int32_t Initialize() override;
    void Uninitialize() noexcept override;
    void EnsureConnected() override;
    bool HasRoot() const noexcept override { return static_cast<bool>(root_); }
    void AttachRoot(void* taskbar) override;
    void Subscribe(std::function<void()> signal) override;
    std::vector<TaskbarControl> ReadControls() override;
    void Disconnect() noexcept override;
    void Release() noexcept override;

    // For tests: a session over a given automation object.
    void Use(ComPtr<Uia::IUIAutomation2> automation) { automation_ = std::move(automation); }

private:
    void Connect();
    void CreateReadQuery();

    ComPtr<Uia::IUIAutomation2> automation_;
    ComPtr<Uia::IUIAutomationCacheRequest> cacheRequest_;
    ComPtr<Uia::IUIAutomationCondition> condition_;
    ComPtr<Uia::IUIAutomationElement> root_;
};

}  // namespace Tovra::Tray::Windows
