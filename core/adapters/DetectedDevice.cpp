#include "core/adapters/DetectedDevice.h"

#include <cstdlib>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace Tovra::Core::Adapters {

bool DetectedDevice::IsMultiDevice() const noexcept {
    return dynamic_cast<const IMultiDeviceAdapter*>(Adapter.get()) != nullptr;
}

PresenceProbeKind DetectedDevice::PresenceKind() const {
    const auto* presence = dynamic_cast<const IPresenceAdapter*>(Adapter.get());
    return presence ? presence->PresenceKind() : PresenceProbeKind::FullPollOnly;
}

namespace {
std::string TypeName(const IDeviceAdapter* adapter) {
    if (!adapter) return "null";
    const char* raw = typeid(*adapter).name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::string name(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return raw;
}
}  // namespace

std::string ToString(const DetectedDevice& detected) {
    return "DetectedDevice { Adapter = " + TypeName(detected.Adapter.get()) + ", Target = " + ToString(detected.Target) +
           ", IsMultiDevice = " + (detected.IsMultiDevice() ? "True" : "False") +
           ", PresenceKind = " + std::string(Core::ToString(detected.PresenceKind())) + " }";
}

}  // namespace Tovra::Core::Adapters
