#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "tray/drawing/ICanvas.h"
#include "tray/drawing/MotionCurve.h"

namespace Tovra::Tray {

// The application log as the drawing layer sees it (the shell hands its own in): one line, or a
// line and the failure that caused it.
using DrawingLog = std::function<void(const std::string& message, const std::exception_ptr& error)>;

// One visual of a composition back end (DirectComposition in the product, a recorder in tests).
// Values are physical pixels; what fails raises (ComError, InvalidOperationError).
class ICompositionVisual {
public:
    virtual ~ICompositionVisual() = default;
    virtual bool HasSurface() const = 0;
    virtual void SetOffsetX(float pixels) = 0;
    virtual void SetOffsetY(float pixels) = 0;
    virtual void AnimateOffsetX(const AnimationCurve& curve) = 0;
    virtual void AnimateOffsetY(const AnimationCurve& curve) = 0;
    // The clip rectangle (0, 0, width, height).
    virtual void SetClip(float width, float height) = 0;
    // The opacity effect is made on first use and kept; InvalidOperationError "图层透明效果为空"
    // when the back end gives none.
    virtual bool HasOpacityEffect() const = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual void AnimateOpacity(const AnimationCurve& curve) = 0;
    // A new rotation about (center, center), replacing an earlier one; the angle in degrees.
    virtual void Rotate(float center, const AnimationCurve& angle) = 0;
    // Redraws the whole surface: the callback draws in DIPs (scale pixels each) on a cleared surface.
    virtual void Draw(float scale, const std::function<void(ICanvas&)>& draw) = 0;
    // Places the child above every existing child.
    virtual void AddChild(ICompositionVisual& child) = 0;
    virtual void RemoveChild(ICompositionVisual& child) = 0;
};

// The device side of one window's composition. Destroying it releases the window target and the
// device and gives graphics memory back.
class ICompositionDevice {
public:
    virtual ~ICompositionDevice() = default;
    // A surface of width × height pixels when both are positive, else a bare visual.
    virtual std::unique_ptr<ICompositionVisual> CreateVisual(int width, int height) = 0;
    virtual void SetRoot(ICompositionVisual& root) = 0;
    virtual void Commit() = 0;
    // Gives graphics memory back while the window is hidden; nothing when the device cannot.
    virtual void Trim() = 0;
};

// The layer tree of one composited window and its motions. DIPs are turned into pixels with the
// composition's fixed scale (Motion::Pixels where a length is rounded). Nothing shows until Commit.
// UI thread only.
class Composition {
public:
    class Layer;

    // Builds the root layer and sets it as the device's root; a failure disposes what was made.
    Composition(std::unique_ptr<ICompositionDevice> device, float scale, DrawingLog log);
    ~Composition() { Dispose(); }
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    float Scale() const noexcept { return scale_; }
    Layer& Root() { return *root_; }
    // ObjectDisposedError "Composition" after Dispose.
    void Commit();
    void Trim();
    // Disposes the root (not other layers: their owners dispose them first) and the device. Repeatable.
    void Dispose() noexcept;

    static double Derivative(double t, double p1, double p2) noexcept { return Motion::Derivative(t, p1, p2); }
    static AnimationCurve Animate(float from, float to, double delay, double duration, const Ease& ease) {
        return Motion::Animate(from, to, delay, duration, ease);
    }
    static void AddCurve(AnimationCurve& curve, double begin, double duration, float from, float to,
                         const Ease& ease) {
        Motion::AddCurve(curve, begin, duration, from, to, ease);
    }

private:
    friend class Layer;
    ICompositionDevice& Device();

    std::unique_ptr<ICompositionDevice> device_;
    float scale_;
    DrawingLog log_;
    std::unique_ptr<Layer> root_;
};

// One visual of the tree, optionally with a drawing surface. Made and disposed by the window or
// scene that uses it; a parent does not dispose its children.
class Composition::Layer {
public:
    // x, y, width, height in DIPs; a surface only when width and height are positive.
    Layer(Composition& owner, Layer* parent, float x, float y, float width, float height);
    ~Layer() { Dispose(); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // InvalidOperationError "图层表面不可用" for a layer without surface.
    void Draw(const std::function<void(ICanvas&)>& draw);
    void Clip(float width, float height);
    void SetX(float x);
    void SetY(float y);
    void AnimateX(float from, float to, int milliseconds);
    void MoveY(float from, float to, double delay, double duration, const Ease& ease);
    void Fade(float from, float to, double delay, double duration, const Ease& ease);
    void Open(double delay, bool compact);
    void Close();
    void SlideIn(float fromX);
    void PageMotion(float fromX, float toX, float fromOpacity, float toOpacity);
    void Breathe();
    void Spin(float center);
    void ResetPageMotion();
    // Full opacity at once, which also stops a running fade; nothing on a layer that never faded.
    void ResetOpacity();
    // Detaches from the parent (a failure there is logged "释放图层失败") and releases the visual. Repeatable.
    void Dispose() noexcept;

    int BaseY() const noexcept { return baseY_; }

private:
    friend class Composition;
    ICompositionVisual& Visual();

    Composition& owner_;
    Layer* parent_;
    std::unique_ptr<ICompositionVisual> visual_;
    int baseY_ = 0;
    bool attached_ = false;
};

}  // namespace Tovra::Tray
