#include "document/state_chunk.h"

#include <algorithm>
#include <string>

#include "document/archive.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/vst_plugin_record.h"

namespace px {

namespace {
// The hosted plug-in modules among a container's children, in child order.
std::vector<Ctl_VST_Plugin*> hostedPlugins(CContainer& container) {
  std::vector<Ctl_VST_Plugin*> out;
  for (CDocOb* o : container.children)
    if (auto* v = DocCast<Ctl_VST_Plugin>(o)) out.push_back(v);
  return out;
}
}  // namespace

std::vector<generic_parameter*> HostParameterList(CContainer& container) {
  struct Entry {
    generic_parameter* parameter;
    bool automatable;
    std::string name;
  };
  std::vector<Entry> entries;
  auto it = container.createParameterIterator();
  for (it->first(); !it->isDone(); it->next())
    if (generic_parameter* p = it->currentItem()) entries.push_back({p, p->isAutomatable(), p->getName()});
  // The parameters of the plug-ins hosted here, so that the host can automate them too.
  for (Ctl_VST_Plugin* v : hostedPlugins(container))
    for (generic_parameter* p : v->hostedParameters()) entries.push_back({p, p->isAutomatable(), p->getName()});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.automatable != b.automatable) return a.automatable;
    return a.name < b.name;  // byte order (char_traits compares as unsigned char)
  });
  std::vector<generic_parameter*> list;
  list.reserve(entries.size());
  for (const Entry& e : entries) list.push_back(e.parameter);
  return list;
}

std::vector<std::uint8_t> WriteStateChunk(CContainer& container, bool isPreset, bool keyedByName) {
  const std::vector<generic_parameter*> list = HostParameterList(container);
  const int current = std::clamp(container.currentProgram, 0, kPatchMemories - 1);
  const int first = isPreset ? current : 0;
  const int count = isPreset ? 1 : kPatchMemories;
  PatchArchive ar;
  ar.writeInt(keyedByName ? kChunkKeyedByName : kChunkKeyedById);
  ar.writeInt(static_cast<std::int32_t>(list.size()));
  for (generic_parameter* p : list) {
    if (keyedByName)
      ar.writeString(p->getName());
    else
      ar.writeInt(p->getId());
  }
  ar.writeInt(count);
  for (int k = first; k < first + count; ++k) ar.writeString(container.programName(k));
  for (generic_parameter* p : list) {
    auto* control = dynamic_cast<CControl*>(p);
    const std::string shared = control ? std::string() : p->getValueText();
    for (int k = first; k < first + count; ++k) ar.writeString(control ? control->slotText(k) : shared);
  }
  // The whole state of each hosted plug-in (a chunk, programs), which its parameters alone do not hold.
  const std::vector<Ctl_VST_Plugin*> hosted = hostedPlugins(container);
  if (!hosted.empty()) {
    ar.writeInt(kChunkHostedStates);
    ar.writeInt(static_cast<std::int32_t>(hosted.size()));
    for (Ctl_VST_Plugin* v : hosted) {
      const std::vector<std::uint8_t> state = v->stateBytes(isPreset);
      ar.writeInt(static_cast<std::int32_t>(state.size()));
      ar.writeBytes(state.data(), state.size());
    }
  }
  return ar.takeBytes();
}

namespace {

constexpr std::uint32_t kMaxChunkParameters = 100000;

// One value to set once the whole chunk has been read.
struct Assignment {
  generic_parameter* parameter;
  int memory;  // the patch memory of a panel control's value
  std::string text;
};

}  // namespace

ChunkLoad ReadStateChunk(CContainer& container, const std::uint8_t* data, std::size_t size, bool isPreset) {
  if (!data || size < 4) return size == 0 ? ChunkLoad::Ignored : ChunkLoad::Damaged;
  const std::vector<generic_parameter*> list = HostParameterList(container);
  const int current = std::clamp(container.currentProgram, 0, kPatchMemories - 1);
  std::vector<std::string> names;
  std::vector<Assignment> assignments;
  std::vector<std::vector<std::uint8_t>> hostedStates;
  bool missing = false;
  try {
    PatchArchive ar(data, size, "state chunk");
    const std::int32_t magic = ar.readInt();
    if (magic != kChunkKeyedById && magic != kChunkKeyedByName) return ChunkLoad::Ignored;
    const bool byName = magic == kChunkKeyedByName;
    const std::uint32_t n = ar.checkedCount(ar.readInt(), byName ? 1 : 4, "parameter");
    // No patch has that many parameters: such a chunk would only cost time to match.
    if (n > kMaxChunkParameters) ar.fail("more parameters than any patch has");

    // Keys meet the list through a cursor, so that keys that several parameters share (names, or the
    // id 0 of container settings) pair up in order.
    std::vector<std::int32_t> matched(n, -1);  // position in the list
    std::size_t cursor = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string name;
      std::int32_t id = 0;
      if (byName)
        name = ar.readString();
      else
        id = ar.readInt();
      auto matches = [&](generic_parameter* p) { return byName ? p->getName() == name : p->getId() == id; };
      std::size_t at = list.size();
      if (cursor < list.size() && matches(list[cursor]))
        at = cursor;
      else
        at = static_cast<std::size_t>(std::find_if(list.begin(), list.end(), matches) - list.begin());
      if (at < list.size()) {
        matched[i] = static_cast<std::int32_t>(at);
        cursor = at + 1;
      } else {
        missing = true;
      }
    }

    const std::uint32_t programs = ar.checkedCount(ar.readInt(), 1, "program");
    // Stored program j lands in memory j of a bank; a preset's first program lands in the current one.
    auto memoryOf = [&](std::uint32_t j) -> int {
      if (isPreset) return j == 0 ? current : -1;
      return j < static_cast<std::uint32_t>(kPatchMemories) ? static_cast<int>(j) : -1;
    };
    for (int m = 0; m < kPatchMemories; ++m) names.push_back(container.programName(m));
    for (std::uint32_t j = 0; j < programs; ++j) {
      std::string name = ar.readString();
      const int m = memoryOf(j);
      if (m >= 0) names[static_cast<std::size_t>(m)] = std::move(name);
    }
    // Every value needs at least its one-byte length.
    if (static_cast<std::uint64_t>(n) * programs > ar.remaining()) ar.fail("more values than the chunk holds");
    // One pending value per parameter and memory (a key repeated replaces it), so what is kept stays
    // bounded by the patch, not by the chunk. A setting holds one value: the last one read counts.
    constexpr std::size_t kSlots = kPatchMemories + 1;
    std::vector<std::int32_t> pending(list.size() * kSlots, -1);
    for (std::uint32_t i = 0; i < n; ++i) {
      generic_parameter* p = matched[i] >= 0 ? list[static_cast<std::size_t>(matched[i])] : nullptr;
      const bool perMemory = dynamic_cast<CControl*>(p) != nullptr;
      for (std::uint32_t j = 0; j < programs; ++j) {
        std::string text = ar.readString();
        const int m = memoryOf(j);
        if (!p || m < 0) continue;
        std::int32_t& at = pending[static_cast<std::size_t>(matched[i]) * kSlots +
                                  static_cast<std::size_t>(perMemory ? m : kPatchMemories)];
        if (at < 0) {
          at = static_cast<std::int32_t>(assignments.size());
          assignments.push_back({p, m, std::move(text)});
        } else {
          assignments[static_cast<std::size_t>(at)].text = std::move(text);
        }
      }
    }
    if (ar.remaining() >= 4 && ar.readInt() == kChunkHostedStates) {
      hostedStates.resize(ar.checkedCount(ar.readInt(), 4, "hosted plug-in"));
      for (auto& state : hostedStates) {
        state.resize(ar.checkedCount(ar.readInt(), 1, "hosted plug-in state byte"));
        ar.readBytes(state.data(), state.size());
      }
    }
  } catch (const PatchFormatError&) {
    return ChunkLoad::Damaged;
  }

  for (int m = 0; m < kPatchMemories; ++m) container.setProgramName(m, names[static_cast<std::size_t>(m)]);
  generic_parameter* programParameter = container.madeOwnParameter("Program");
  for (const Assignment& a : assignments) {
    if (auto* control = dynamic_cast<CControl*>(a.parameter)) {
      control->setValueFromText(a.memory, a.text, CControl::Origin::Host);
      continue;
    }
    // A preset leaves the other memories alone: it does not move the container to the memory it was
    // saved from.
    if (isPreset && a.parameter == programParameter) continue;
    a.parameter->setValueText(a.text);
  }
  // After the parameters: a plug-in's whole state wins over its values read one by one.
  const std::vector<Ctl_VST_Plugin*> hosted = hostedPlugins(container);
  for (std::size_t k = 0; k < hostedStates.size() && k < hosted.size(); ++k)
    if (!hostedStates[k].empty()) hosted[k]->applyStateBytes(hostedStates[k], isPreset);
  return missing ? ChunkLoad::SomeMissing : ChunkLoad::Loaded;
}

}  // namespace px
