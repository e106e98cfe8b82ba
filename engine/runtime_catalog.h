// Runtime classes by name: each module family registers its classes where it defines them, and the
// registry creates runtime modules through this catalog (the runtime library is linked whole, so
// every registration is present).
#pragma once
#include <string>
#include <vector>

namespace px {

class ug_base;
using RuntimeFactory = ug_base* (*)();

void RegisterRuntimeClass(const char* name, RuntimeFactory factory);
// A new module of the named class, or null when no such class is registered.
ug_base* CreateRuntimeByClassName(const std::string& name);

struct RuntimeClassRegistrar {
  RuntimeClassRegistrar(const char* name, RuntimeFactory factory) { RegisterRuntimeClass(name, factory); }
};

}  // namespace px

#define PX_REGISTER_RUNTIME(Class)                                         \
  static ::px::RuntimeClassRegistrar px_runtime_registrar_##Class(#Class, \
                                                                   []() -> ::px::ug_base* { return new Class(); });
