/*
 * Reads the program's logo pixels from an RCDATA resource named ResourceName. Find locates and
 * locks the resource. ResourceLength reports its size to the self-check. Load copies exactly
 * Glyphs::LogoBytes bytes. Pixels keeps the executable's copy in a function-local static.
 */
#include "tray/windows/PanelIcon.h"

#include <cstring>
#include <string>

#include "tray/drawing/Glyphs.h"
#include "tray/drawing/Graphics.h"

namespace Tovra::Tray::Windows::PanelIcon {

namespace {
struct Found {
    const void* Data = nullptr;
    DWORD Length = 0;
};

bool Find(HMODULE module, Found& found) {
    // Type 10 is the raw-data resource type. The locked pointer refers to the module's own memory
    // and stays valid while the module is loaded.
    HRSRC resource = FindResourceW(module, ResourceName, MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (resource == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) return false;
    found = Found{ LockResource(loaded), SizeofResource(module, resource) };
    return found.Data != nullptr;
}
}  // namespace

long long ResourceLength(HMODULE module) {
    Found found;
    return Find(module, found) ? static_cast<long long>(found.Length) : -1;
}

std::vector<std::uint8_t> Load(HMODULE module) {
    Found found;
    if (!Find(module, found)) throw InvalidOperationError("面板图标资源 Tovra.PanelIcon 缺失");
    // A longer resource is accepted and its extra bytes are ignored.
    if (found.Length < Glyphs::LogoBytes) {
        throw InvalidOperationError("面板图标资源 Tovra.PanelIcon 不完整（" + std::to_string(found.Length) + " 字节）");
    }
    std::vector<std::uint8_t> pixels(Glyphs::LogoBytes);
    std::memcpy(pixels.data(), found.Data, pixels.size());
    return pixels;
}

const std::vector<std::uint8_t>& Pixels() {
    // If Load throws, the static stays uninitialized and the next call runs Load again.
    static const std::vector<std::uint8_t> pixels = Load(GetModuleHandleW(nullptr));
    return pixels;
}

}  // namespace Tovra::Tray::Windows::PanelIcon
