#pragma once
#include <string>
#include <typeinfo>

namespace Tovra::Core::Adapters {

// A readable, stable name of a type for logs and failure texts: the demangled name, with this
// program's namespaces left out ("ObjectDisposedError", "std::invalid_argument").
std::string ShortTypeName(const std::type_info& type);

}  // namespace Tovra::Core::Adapters
