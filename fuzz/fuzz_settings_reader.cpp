#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tray/store/TrayJsonContext.h"

using namespace Tovra::Tray;

// Any input either fails as a parse error or gives settings that, normalised or not, write and
// read back to the same record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FixedTimeZone zone(8 * 60);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<TraySettings> settings;
    try {
        settings = TrayJsonContext::ReadSettings(bytes, zone);
    } catch (const JsonParseError&) {
        return 0;
    }
    if (!settings) return 0;
    for (const TraySettings& record : {*settings, settings->Normalize()}) {
        const std::string written = TrayJsonContext::WriteSettings(record);
        for (unsigned char c : written)
            if (c >= 0x80) std::abort();
        const auto again = TrayJsonContext::ReadSettings(written, zone);
        if (!again || !(*again == record) || TrayJsonContext::WriteSettings(*again) != written) std::abort();
    }
    return 0;
}
