// What the registry sees of an external module library ("pxp"): its identity, its plug descriptors and
// a way to make runtime modules bound to it. The module library implements the loading; the registry
// (document side) never names it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ug_types.h"

namespace px {

class ug_base;

class ExternalModuleLibrary {
 public:
  virtual ~ExternalModuleLibrary() = default;
  // Empty when the library did not load (the type then makes no runtime modules).
  virtual const std::string& identifier() const = 0;
  virtual const std::string& name() const = 0;
  virtual const std::string& extraText() const = 0;
  // Module flags every runtime module of the type starts with.
  virtual std::uint32_t runtimeFlags() const = 0;
  // The plugs, listed once at load (their variable addresses are not kept).
  virtual const std::vector<InterfaceObject>& descriptors() const = 0;
  // A new runtime module bound to the library; null when the library did not load or refuses.
  virtual ug_base* createRuntime() = 0;
};

// Loads a library file. Never null: a library that failed to load reports it to the user and makes no
// modules.
using ExternalModuleLoader = std::unique_ptr<ExternalModuleLibrary> (*)(const std::string& path);
void SetExternalModuleLoader(ExternalModuleLoader loader);
// Null when no module library is linked.
std::unique_ptr<ExternalModuleLibrary> LoadExternalModuleLibrary(const std::string& path);

}  // namespace px
