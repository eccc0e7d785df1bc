#pragma once
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "tray/drawing/Graphics.h"
#include "tray/icons/TrayShell.h"

namespace Tovra::Tray::Testing {

// A notification area in memory: records every call, knows which icons it shows, and refuses or
// fails on demand. Images are numbered handles whose lifetimes are tracked.
class FakeTrayShell final : public ITrayShell {
public:
    struct Drawn {
        int Size = 0;
        IconAppearance Appearance{};
        bool operator==(const Drawn&) const = default;
    };

    std::vector<NotifyIconCall> Calls;
    std::vector<Drawn> Draws;
    std::map<std::uint32_t, NotifyIconCall> Shown;  // id → the last Add/Modify the shell accepted
    std::set<IconHandle> LiveImages;
    std::map<std::uint32_t, Bounds> Rects;          // icon rectangles the shell reports
    Bounds Anchor{ 1800, 1040, 1801, 1041 };
    int Metric = 16;
    std::map<std::int32_t, int> MetricByLeft;       // another DPI for rectangles starting at a given x
    bool RefuseAdd = false, RefuseModify = false, RefuseSetVersion = false;
    std::optional<IconAppearance> FailDrawingOf;    // DrawIcon throws InvalidOperationError "托盘图标为空"
    bool ThrowLogicError = false;                   // DrawIcon throws a failure that is not the platform's
    int RendererReleases = 0;

    bool Notify(const NotifyIconCall& call) override {
        Calls.push_back(call);
        switch (call.Command) {
            case NotifyCommand::Add:
                if (RefuseAdd || Shown.contains(call.Id)) return false;
                Shown[call.Id] = call;
                return true;
            case NotifyCommand::Modify:
                if (RefuseModify || !Shown.contains(call.Id)) return false;
                Shown[call.Id] = call;
                return true;
            case NotifyCommand::SetVersion:
                return !RefuseSetVersion && Shown.contains(call.Id) && call.Version == 4;
            case NotifyCommand::Delete:
                return Shown.erase(call.Id) > 0;
        }
        return false;
    }
    std::optional<Bounds> IconRect(std::uint32_t id) override {
        const auto found = Rects.find(id);
        if (found == Rects.end() || !Shown.contains(id)) return std::nullopt;
        return found->second;
    }
    bool FailAnchor = false;
    Bounds TaskbarAnchor() override {
        if (FailAnchor) throw Win32Error(5, "taskbar");
        return Anchor;
    }
    int SmallIconMetric(const Bounds& placement) override {
        const auto found = MetricByLeft.find(placement.Left);
        return found == MetricByLeft.end() ? Metric : found->second;
    }
    IconHandle DrawIcon(int size, const IconAppearance& appearance) override {
        if (ThrowLogicError) throw std::logic_error("bug");
        if (FailDrawingOf && *FailDrawingOf == appearance) throw InvalidOperationError("托盘图标为空");
        Draws.push_back({ size, appearance });
        const IconHandle handle = nextImage_++;
        LiveImages.insert(handle);
        return handle;
    }
    void DestroyIcon(IconHandle icon) noexcept override {
        if (LiveImages.erase(icon) == 0) DoubleDestroys++;
    }
    void ReleaseRenderer() noexcept override { ++RendererReleases; }

    int DoubleDestroys = 0;
    std::vector<NotifyCommand> Commands() const {
        std::vector<NotifyCommand> out;
        for (const auto& c : Calls) out.push_back(c.Command);
        return out;
    }

private:
    IconHandle nextImage_ = 0x1000;
};

}  // namespace Tovra::Tray::Testing
