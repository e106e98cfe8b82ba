/*
 * Maps class names to factory functions that static registrars fill in, and creates runtime
 * modules by name.
 */
#include "engine/runtime_catalog.h"

#include <map>

#include "engine/midi_paths.h"
#include "engine/ug_container.h"

namespace px {
namespace {
std::map<std::string, RuntimeFactory>& catalog() {
  // A function-local static is built on first use, so registrars in any translation unit find it
  // ready.
  static std::map<std::string, RuntimeFactory> m;
  return m;
}
}  // namespace

// A repeated name replaces the earlier factory.
void RegisterRuntimeClass(const char* name, RuntimeFactory factory) { catalog()[name] = factory; }

ug_base* CreateRuntimeByClassName(const std::string& name) {
  auto it = catalog().find(name);
  return it == catalog().end() ? nullptr : it->second();
}

// The engine's own classes.
PX_REGISTER_RUNTIME(ug_container)
PX_REGISTER_RUNTIME(ug_io_mod)
PX_REGISTER_RUNTIME(ug_notesource)
PX_REGISTER_RUNTIME(ug_voice_monitor)
PX_REGISTER_RUNTIME(ug_vst_in)
PX_REGISTER_RUNTIME(ug_vst_out)
PX_REGISTER_RUNTIME(ug_adder)
PX_REGISTER_RUNTIME(ug_adder_midi)
PX_REGISTER_RUNTIME(ug_voice_combiner)
PX_REGISTER_RUNTIME(ug_midi_in)
PX_REGISTER_RUNTIME(ug_midi_out)

}  // namespace px
