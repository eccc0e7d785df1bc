#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tray/store/TrayJsonContext.h"

using namespace Tovra::Tray;

// Any input either fails as a parse error or gives a state that writes (unless it holds a value
// the file cannot show) and reads back to the same record and the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FixedTimeZone zone(-5 * 60);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<TrayState> state;
    try {
        state = TrayJsonContext::ReadState(bytes, zone);
    } catch (const JsonParseError&) {
        return 0;
    }
    if (!state) return 0;
    std::string written;
    try {
        written = TrayJsonContext::WriteState(*state);
    } catch (const JsonWriteError&) {
        return 0;  // an overflowing real read as an infinity
    }
    const auto again = TrayJsonContext::ReadState(written, zone);
    if (!again || !(*again == *state) || TrayJsonContext::WriteState(*again) != written) std::abort();
    return 0;
}
