// The fixed table of persistent classes: every class a patch stream may name.
#include "document/archive.h"

namespace px {

const std::vector<const SerialClass*>& SerialClassTable() {
  static const std::vector<const SerialClass*> table = {
      &CObList::classInfo,
      &CStringArray::classInfo,
  };
  return table;
}

const SerialClass* FindSerialClass(std::string_view name) {
  for (const SerialClass* c : SerialClassTable())
    if (name == c->name) return c;
  return nullptr;
}

}  // namespace px
