#pragma once
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "tray/base/PlatformErrors.h"
#include "tray/drawing/Color.h"
#include "tray/drawing/Geometry.h"

namespace Tovra::Tray {

// A platform call that gave back nothing where an object was due, or an operation in a wrong state.
class InvalidOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A drawing object used after its owner disposed it.
class ObjectDisposedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A bad argument; ParamName() names the parameter refused.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string paramName, const std::string& message)
        : std::invalid_argument(message), paramName_(std::move(paramName)) {}
    const std::string& ParamName() const noexcept { return paramName_; }

private:
    std::string paramName_;
};

namespace Graphics {

// "0x" and eight upper-case hexadecimal digits of the 32-bit value.
std::string FormatHResult(std::int32_t hresult);

// Nothing for hresult >= 0; otherwise a ComError "<operation>失败（0xXXXXXXXX）".
void Check(std::int32_t hresult, const std::string& operation);

// Device removed, hung or reset (DXGI) and Direct2D's "recreate target": the renderer must be rebuilt.
bool IsDeviceLost(std::int32_t hresult) noexcept;
bool IsDeviceLost(const std::exception& error) noexcept;
bool IsDeviceLost(const std::exception_ptr& error) noexcept;  // false for none and for non-exceptions

// Edges of (x, y, width, height); no normalisation, a negative width gives right < left.
constexpr RectF Rect(float x, float y, float width, float height) noexcept {
    return RectF{ x, y, x + width, y + height };
}

// A straight-alpha float colour, as solid brushes expect.
struct InkColor {
    float R = 0, G = 0, B = 0, A = 0;
    bool operator==(const InkColor&) const = default;
};
constexpr InkColor Ink(Color color) noexcept {
    return InkColor{ static_cast<float>((color.Rgb >> 16) & 0xFF) / 255.0f,
                     static_cast<float>((color.Rgb >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(color.Rgb & 0xFF) / 255.0f, static_cast<float>(color.Alpha) / 255.0f };
}

}  // namespace Graphics
}  // namespace Tovra::Tray
