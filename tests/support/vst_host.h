// The tests drive plug-ins (loaded or made in this process) through the host px plays them with.
#pragma once
#include "vst2/host.h"

namespace pxtest {

using VstHost = vst2::Host;

}  // namespace pxtest
