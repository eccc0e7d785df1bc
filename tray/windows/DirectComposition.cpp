/*
 * Builds one window's composition on Direct3D 11, Direct2D and DirectComposition, and exposes it
 * to the drawing layer as ICompositionDevice and ICompositionVisual. DirectCompositionDevice
 * creates the device chain and a target bound to the window once. Each visual from CreateVisual
 * shares that device and its TextFactory. A DirectVisual draws into its own surface through Canvas
 * and carries offsets, a clip, a lazily made opacity effect and rotations, animated ones built
 * from AnimationCurve. Nothing becomes visible until Commit. Every HRESULT goes through
 * Graphics::Check, so a failure becomes an exception.
 */
#include "tray/windows/DirectComposition.h"

#include <d2d1_1.h>
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi1_3.h>

#include <string>

#include "tray/drawing/Graphics.h"
#include "tray/windows/Canvas.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TextFactory.h"

namespace Tovra::Tray::Windows {

namespace {

// Direct3D and DirectComposition are looked up in System32 when first needed, so that a system
// without them (Wine has no DirectComposition) fails the window that asks, not the program's start.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
    // Reuses the module if it is already loaded. Otherwise only System32 is searched, so a
    // same-named DLL beside the program is not picked up. The module is never freed, so the
    // function pointer stays valid.
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    // Casts through void* to turn the FARPROC into the typed pointer. A missing export gives null,
    // which callers turn into LastErrorResult.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Falls back to E_FAIL when Windows left no error code, so a failed lookup is never reported as 0,
// which is S_OK.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

using D3D11CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*,
                                             UINT, UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using DCompositionCreateDevice2Fn = HRESULT(WINAPI*)(IUnknown*, REFIID, void**);

// Tries a hardware device first, then the WARP software rasterizer. BGRA support is what Direct2D
// needs to draw on the device.
HRESULT CreateD3DDevice(ID3D11Device** device) {
    const auto create = SystemFunction<D3D11CreateDeviceFn>(L"d3d11.dll", "D3D11CreateDevice");
    if (create == nullptr) return LastErrorResult();
    HRESULT result = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                            D3D11_SDK_VERSION, device, nullptr, nullptr);
    if (FAILED(result)) {
        result = create(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                        D3D11_SDK_VERSION, device, nullptr, nullptr);
    }
    return result;
}

// Appends the segments in order, then an optional repeat, then an optional end. Any rejected step
// throws. Callers hold the result only for the duration of their set call.
ComPtr<IDCompositionAnimation> BuildAnimation(IDCompositionDesktopDevice* device, const AnimationCurve& curve) {
    ComPtr<IDCompositionAnimation> animation;
    Graphics::Check(device->CreateAnimation(animation.Put()), "创建合成动画");
    for (const CubicSegment& s : curve.Segments) {
        Graphics::Check(animation->AddCubic(s.Begin, s.Constant, s.Linear, s.Quadratic, s.Cubic), "添加动画曲线");
    }
    if (curve.RepeatBegin) Graphics::Check(animation->AddRepeat(*curve.RepeatBegin, curve.RepeatDuration), "重复动画");
    if (curve.EndTime) Graphics::Check(animation->End(*curve.EndTime, curve.EndValue), "结束动画");
    return animation;
}

class DirectVisual final : public ICompositionVisual {
public:
    // The visual is always created. A surface is added only for a positive width and height, so a
    // zero-size visual serves as a container: HasSurface is false, and Draw, which needs surface_,
    // must not be called on it.
    DirectVisual(ComPtr<IDCompositionDesktopDevice> device, TextFactory& text, int width, int height)
        : device_(std::move(device)), text_(text) {
        Graphics::Check(device_->CreateVisual(visual_.Put()), "创建合成图层");
        if (!visual_) throw InvalidOperationError("合成图层为空");
        if (width > 0 && height > 0) {
            // Premultiplied BGRA, the format Direct2D draws in.
            Graphics::Check(device_->CreateSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                   DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ALPHA_MODE_PREMULTIPLIED,
                                                   surface_.Put()),
                            "创建图层表面");
            if (!surface_) throw InvalidOperationError("图层表面为空");
            Graphics::Check(visual_->SetContent(surface_.Get()), "设置图层内容");
        }
    }
    ~DirectVisual() override {
        // Effect, surface, visual: the order the layer gives them back in.
        effect_.Reset();
        surface_.Reset();
        visual_.Reset();
    }

    IDCompositionVisual2* Get() const noexcept { return visual_.Get(); }
    bool HasSurface() const override { return static_cast<bool>(surface_); }
    void SetOffsetX(float pixels) override { Graphics::Check(visual_->SetOffsetX(pixels), "设置图层位置"); }
    void SetOffsetY(float pixels) override { Graphics::Check(visual_->SetOffsetY(pixels), "设置图层位置"); }
    // Each call builds a new animation object from the curve.
    void AnimateOffsetX(const AnimationCurve& curve) override {
        Graphics::Check(visual_->SetOffsetX(BuildAnimation(device_.Get(), curve).Get()), "设置图层动画");
    }
    void AnimateOffsetY(const AnimationCurve& curve) override {
        Graphics::Check(visual_->SetOffsetY(BuildAnimation(device_.Get(), curve).Get()), "设置图层动画");
    }
    // The clip starts at the visual's own origin; content outside it is hidden.
    void SetClip(float width, float height) override {
        const D2D_RECT_F clip{ 0, 0, width, height };
        Graphics::Check(visual_->SetClip(clip), "设置图层裁剪");
    }
    bool HasOpacityEffect() const override { return static_cast<bool>(effect_); }
    // The first opacity call creates the effect group through Effect(), so a visual that never
    // fades carries no effect.
    void SetOpacity(float opacity) override { Graphics::Check(Effect()->SetOpacity(opacity), "设置图层透明度"); }
    void AnimateOpacity(const AnimationCurve& curve) override {
        Graphics::Check(Effect()->SetOpacity(BuildAnimation(device_.Get(), curve).Get()), "设置透明度动画");
    }
    // Turns around the point (center, center), which suits square content, and the angle is always
    // animated. The new transform replaces any earlier one.
    void Rotate(float center, const AnimationCurve& angle) override {
        ComPtr<IDCompositionRotateTransform> rotation;
        Graphics::Check(device_->CreateRotateTransform(rotation.Put()), "创建旋转变换");
        if (!rotation) throw InvalidOperationError("旋转变换为空");
        Graphics::Check(rotation->SetCenterX(center), "设置旋转中心");
        Graphics::Check(rotation->SetCenterY(center), "设置旋转中心");
        Graphics::Check(rotation->SetAngle(BuildAnimation(device_.Get(), angle).Get()), "设置旋转动画");
        Graphics::Check(visual_->SetTransform(rotation.Get()), "设置图层变换");
    }
    void Draw(float scale, const std::function<void(ICanvas&)>& draw) override;
    void AddChild(ICompositionVisual& child) override {
        // The child must come from CreateVisual below, since the cast relies on it. With no
        // reference visual and FALSE, the child is placed above all of its siblings.
        Graphics::Check(visual_->AddVisual(static_cast<DirectVisual&>(child).Get(), FALSE, nullptr), "添加合成图层");
    }
    void RemoveChild(ICompositionVisual& child) override {
        Graphics::Check(visual_->RemoveVisual(static_cast<DirectVisual&>(child).Get()), "移除合成图层");
    }

private:
    // The group is attached to the visual before it is kept, so effect_ is set only once it is in
    // use.
    IDCompositionEffectGroup* Effect() {
        if (!effect_) {
            ComPtr<IDCompositionEffectGroup> effect;
            Graphics::Check(device_->CreateEffectGroup(effect.Put()), "创建图层透明效果");
            if (!effect) throw InvalidOperationError("图层透明效果为空");
            Graphics::Check(visual_->SetEffect(effect.Get()), "设置图层透明效果");
            effect_ = std::move(effect);
        }
        return effect_.Get();
    }

    ComPtr<IDCompositionDesktopDevice> device_;
    TextFactory& text_;
    ComPtr<IDCompositionVisual2> visual_;
    ComPtr<IDCompositionSurface> surface_;
    ComPtr<IDCompositionEffectGroup> effect_;
};

// BeginDraw with a null rectangle updates the whole surface. offset is where that area lies in the
// surface's backing memory, so the transform scales first and then adds it: at scale 1.5 with
// offset (64, 0), the point (10, 10) lands at (79, 15).
void DirectVisual::Draw(float scale, const std::function<void(ICanvas&)>& draw) {
    ComPtr<ID2D1DeviceContext> context;
    POINT offset{};
    Graphics::Check(surface_->BeginDraw(nullptr, __uuidof(ID2D1DeviceContext), context.PutVoid(), &offset),
                    "开始绘制图层");
    bool drawn = false;
    try {
        if (!context) throw InvalidOperationError("Direct2D 绘制上下文为空");
        // Fixed at 96 DPI, so scale is the only scaling applied.
        context->SetDpi(96, 96);
        const D2D1_MATRIX_3X2_F transform{ scale, 0, 0, scale, static_cast<float>(offset.x),
                                           static_cast<float>(offset.y) };
        context->SetTransform(&transform);
        const D2D1_COLOR_F clear{ 0, 0, 0, 0 };
        // BeginDraw does not promise to keep the earlier pixels, so every draw starts from
        // transparent.
        context->Clear(&clear);
        {
            // The Canvas goes out of scope before EndDraw, so everything it made is released
            // first.
            Canvas canvas(context.Get(), text_);
            draw(canvas);
        }
        drawn = true;
    } catch (...) {
        // The context is released and EndDraw is still called, so the surface does not stay stuck
        // in a draw.
        context.Reset();
        surface_->EndDraw();  // the drawing's own error is the one worth reporting
        throw;
    }
    context.Reset();
    const HRESULT ended = surface_->EndDraw();
    // An EndDraw failure is reported only after the drawing itself succeeded.
    if (drawn) Graphics::Check(ended, "结束绘制图层");
}

class DirectCompositionDevice final : public ICompositionDevice {
public:
    // Builds the chain: Direct3D device, its DXGI device, a Direct2D device on it, a
    // DirectComposition desktop device from the Direct2D device, then the window target. A failing
    // step throws, and the members already set are released by their ComPtrs.
    explicit DirectCompositionDevice(HWND window) {
        ComPtr<ID3D11Device> d3d;
        Graphics::Check(CreateD3DDevice(d3d.Put()), "创建设备图形上下文");
        ComPtr<IDXGIDevice> dxgi;
        Graphics::Check(d3d->QueryInterface(__uuidof(IDXGIDevice), dxgi.PutVoid()), "获取 DXGI 设备");
        // Without DXGI 1.3 the window simply cannot give memory back while hidden.
        if (FAILED(d3d->QueryInterface(__uuidof(IDXGIDevice3), trim_.PutVoid()))) trim_.Reset();
        ComPtr<ID2D1Factory1> factory;
        ComPtr<ID2D1Device> d2d;
        // A single-threaded factory, so the whole device is used from one thread.
        HRESULT made = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                         factory.PutVoid());
        // The Direct2D device is created only when the factory succeeded; one HRESULT then reports
        // either failure.
        if (SUCCEEDED(made)) made = factory->CreateDevice(dxgi.Get(), d2d.Put());
        Graphics::Check(made, "创建 Direct2D 设备");
        const auto createComposition =
            SystemFunction<DCompositionCreateDevice2Fn>(L"dcomp.dll", "DCompositionCreateDevice2");
        Graphics::Check(createComposition == nullptr
                            ? LastErrorResult()
                            : createComposition(d2d.Get(), __uuidof(IDCompositionDesktopDevice), device_.PutVoid()),
                        "创建 DirectComposition 设备");
        // Success with a null device is still treated as failure.
        if (!device_) Graphics::Check(E_POINTER, "创建 DirectComposition 设备");
        // FALSE binds the target without making it topmost.
        Graphics::Check(device_->CreateTargetForHwnd(window, FALSE, target_.Put()), "创建窗口合成目标");
        if (!target_) throw InvalidOperationError("窗口合成目标为空");
        // Created last, after every step that can fail.
        text_ = std::make_unique<TextFactory>();
    }
    // Text, target and device are released before trimming, so Trim can give back the memory they
    // held.
    ~DirectCompositionDevice() override {
        text_.reset();
        target_.Reset();
        device_.Reset();
        if (trim_) trim_->Trim();
    }

    std::unique_ptr<ICompositionVisual> CreateVisual(int width, int height) override {
        // Each visual takes its own reference to device_ and a reference to *text_, which this
        // device owns, so visuals must be destroyed before the device.
        return std::make_unique<DirectVisual>(device_, *text_, width, height);
    }
    void SetRoot(ICompositionVisual& root) override {
        Graphics::Check(target_->SetRoot(static_cast<DirectVisual&>(root).Get()), "设置合成根图层");
    }
    void Commit() override { Graphics::Check(device_->Commit(), "提交合成"); }
    void Trim() override {
        // Does nothing when DXGI 1.3 was not available.
        if (trim_) trim_->Trim();
    }

private:
    ComPtr<IDXGIDevice3> trim_;
    ComPtr<IDCompositionDesktopDevice> device_;
    ComPtr<IDCompositionTarget> target_;
    std::unique_ptr<TextFactory> text_;
};

}  // namespace

std::unique_ptr<Composition> CreateComposition(HWND window, float scale, DrawingLog log) {
    // The device is built first; Composition then owns it, together with the scale and the log.
    return std::make_unique<Composition>(std::make_unique<DirectCompositionDevice>(window), scale, std::move(log));
}

}  // namespace Tovra::Tray::Windows
