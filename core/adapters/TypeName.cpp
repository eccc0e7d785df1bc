/*
 * Builds a short type name. On GCC-style compilers the mangled name is demangled, and the raw name
 * is kept if that fails. A name in the Tovra namespace keeps only what follows its last "::", so
 * "Tovra::Core::ObjectDisposedError" becomes "ObjectDisposedError".
 */
#include "core/adapters/TypeName.h"

#include <cstdlib>
#include <memory>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace Tovra::Core::Adapters {

std::string ShortTypeName(const std::type_info& type) {
    std::string name = type.name();
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    if (status == 0 && demangled) name = demangled.get();
#endif
    constexpr std::string_view ours = "Tovra::";
    if (name.starts_with(ours)) {
        const auto last = name.rfind("::");
        name = name.substr(last + 2);
    }
    return name;
}

}  // namespace Tovra::Core::Adapters
