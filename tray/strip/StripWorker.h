#pragma once
#include <optional>

#include "tray/strip/TaskbarControls.h"

namespace Tovra::Tray {

// The taskbar reader as the UI thread reaches it: asks for readings, pauses it, takes the reading
// it announced, and lets it go. IsRunning false: the worker died and must be replaced.
class IStripWorker {
public:
    virtual ~IStripWorker() = default;
    // Read taskbar (null: none); reset drops the cached elements; force reads even an unchanged layout.
    virtual void Request(void* taskbar, bool reset, bool force) = 0;
    virtual void SetPaused(bool paused) = 0;
    // The reading announced by the host message, once.
    virtual std::optional<TaskbarStripGeometry> Take() = 0;
    virtual bool IsRunning() const = 0;
    // Asks the worker to end; never waits. Nothing the worker is asked afterwards has any effect.
    virtual void Dispose() = 0;
};

}  // namespace Tovra::Tray
