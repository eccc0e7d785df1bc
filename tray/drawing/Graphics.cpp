/*
 * Turns HRESULT codes into hex text and thrown ComErrors, and tells whether a code, or an
 * exception carrying one, means the graphics device was lost.
 */
#include "tray/drawing/Graphics.h"

#include <cstdio>

namespace Tovra::Tray::Graphics {

std::string FormatHResult(std::int32_t hresult) {
    char text[16];
    // Going through uint32 prints the bit pattern of a negative code, so -1 gives 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hresult)));
    return text;
}

void Check(std::int32_t hresult, const std::string& operation) {
    // Only the sign bit marks failure, so positive success codes also pass.
    if (hresult >= 0) return;
    throw ComError(hresult, operation + "失败（" + FormatHResult(hresult) + "）");
}

bool IsDeviceLost(std::int32_t hresult) noexcept {
    switch (static_cast<std::uint32_t>(hresult)) {
        case 0x887A0005u:  // DXGI_ERROR_DEVICE_REMOVED
        case 0x887A0006u:  // DXGI_ERROR_DEVICE_HUNG
        case 0x887A0007u:  // DXGI_ERROR_DEVICE_RESET
        case 0x8899000Cu:  // D2DERR_RECREATE_TARGET
            return true;
        default:
            return false;
    }
}

bool IsDeviceLost(const std::exception& error) noexcept {
    const auto* com = dynamic_cast<const ComError*>(&error);
    return com != nullptr && IsDeviceLost(com->HResult());
}

bool IsDeviceLost(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        // Rethrowing is the only way to look inside an exception_ptr.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return IsDeviceLost(e);
    } catch (...) {
        return false;
    }
}

}  // namespace Tovra::Tray::Graphics
