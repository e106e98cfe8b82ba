/*
 * Checks a built patch document and collects findings, each an error or a warning with an optional
 * source position. CheckPatch hands the document to a Checker, which runs in a fixed order: the
 * top-level structure, the plug-in identifier (filled in for a text patch that has none), the
 * programs setting, a recursive walk over the wires and plug values of every container and module,
 * and, only when no error has been found so far, a trial build of the engine runtime whose failure
 * is traced back to a feedback loop. Names turns objects, plugs and wires into the text's ids or
 * quoted titles. The findings are sorted by position before they are returned, and ReportFindings
 * prints them and counts the errors.
 */
#include "tools/px/patch_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "document/archive.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/graph_builder.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "engine/audio_master.h"
#include "engine/engine_host.h"
#include "engine/ug_container.h"
#include "parameters/enum_list.h"
#include "parameters/value_text.h"
#include "tools/px/module_catalog.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

// How an object is named in a message: by the id the text gave it, else by its title.
class Names {
 public:
  // The map may be null (a patch file): every lookup then gives nothing, and objects are named by
  // their quoted titles.
  explicit Names(const SourceMap* map) : map_(map) {}

  std::optional<SourceLoc> at(const CDocOb* o) const {
    if (!map_) return std::nullopt;
    auto it = map_->statements.find(o);
    return it == map_->statements.end() ? std::nullopt : std::optional<SourceLoc>(it->second);
  }
  std::optional<SourceLoc> valueAt(const CPlug2* p) const {
    if (!map_) return std::nullopt;
    auto it = map_->values.find(p);
    return it == map_->values.end() ? std::nullopt : std::optional<SourceLoc>(it->second);
  }
  std::optional<SourceLoc> settingAt(const std::string& keyword) const {
    if (!map_) return std::nullopt;
    auto it = map_->settings.find(keyword);
    return it == map_->settings.end() ? std::nullopt : std::optional<SourceLoc>(it->second);
  }

  std::string object(const CDocOb* o) const {
    if (map_) {
      auto it = map_->ids.find(o);
      if (it != map_->ids.end()) return it->second;
    }
    return "\"" + Utf8FromCp1252(o->getTitle()) + "\"";
  }

  // The container as a path from the top level ("demo/voices").
  std::string container(const CContainer* c) const {
    // The loop stops at the container without an owner, so the root never shows in the path; each
    // owner's name is put in front, so a container directly under the root gives just its own
    // name.
    std::string path;
    for (const CContainer* k = c; k && k->getOwner(); k = k->getOwner())
      path = object(k) + (path.empty() ? "" : "/" + path);
    return path.empty() ? "the top level" : path;
  }

  // A plug as a wire inside `scope` names it.
  std::string plug(const CPlug2* p, const CContainer* scope) const {
    // Plugs that share a name on one module get a 1-based "#n" among the equally named ones: of
    // three plugs named "In", the second is "In#2". A plug of `scope` itself is "self.NAME", a
    // plug of an IO module is bare, and any other plug is prefixed by its module's name.
    const CUG* m = p->owner;
    std::string name = Utf8FromCp1252(p->getName());
    if (m) {
      int same = 0, index = 0;
      for (const CPlug2* q : m->plugs)
        if (q->getName() == p->getName()) {
          ++same;
          if (q == p) index = same;
        }
      if (same > 1) name += "#" + std::to_string(index);
    }
    if (!m) return name;
    if (m == scope) return "self." + name;
    if (m->getTypeFlags() & MTF_IO_MODULE) return name;
    return object(m) + "." + name;
  }

  std::string wire(const CLine2* w) const {
    // The wire is named as seen from the container that owns it, so plugs of that container come
    // out as "self.".
    const CContainer* scope = w->getOwner();
    return plug(w->source, scope) + " -> " + plug(w->destination, scope);
  }

  std::string where(std::optional<SourceLoc> loc) const {
    // Gives the "file:line:column: " prefix used on note lines, or nothing without a map or a
    // position.
    if (!map_ || !loc) return {};
    return map_->file + ":" + std::to_string(loc->line) + ":" + std::to_string(loc->column) + ": ";
  }

 private:
  const SourceMap* map_;
};

// A data type as messages name it.
std::string kindOf(int dataType) {
  switch (dataType) {
    case DT_ENUM: return "a list value";
    case DT_TEXT: return "text";
    case DT_MIDI: return "MIDI";
    case DT_BOOL: return "an on/off value";
    case DT_AUDIO: return "audio";
    // Every data type not listed above is called a number.
    default: return "a number";
  }
}

// Messages the engine queues while a graph is built (two note sources in one voice list...).
class CapturingHost : public EngineHost {
 public:
  // A null text is stored as an empty string; messages keep the order in which the engine queued
  // them.
  void QueueMessage(const char* text) override { messages.emplace_back(text ? text : ""); }
  std::vector<std::string> messages;
};

// One step of a signal: the module a wire (or a chain of wires through container boundaries) reaches.
struct Step {
  CUG* module;
  std::vector<CLine2*> wires;
};

// Only wires that leave `from` as their source are followed. When the reached plug has a partner
// (a container boundary), the walk goes on from the partner with the path so far; otherwise, or
// past 64 nested boundaries, the module owning the reached plug becomes a step carrying every wire
// taken to get there.
void follow(CPlug2* from, const std::vector<CLine2*>& path, std::vector<Step>& out, int depth) {
  constexpr int kMaxBoundaries = 64;
  for (CLine2* w : from->wires) {
    if (w->source != from || !w->destination || !w->destination->owner) continue;
    std::vector<CLine2*> next = path;
    next.push_back(w);
    if (CPlugIO2* partner = w->destination->getPartner(); partner && depth < kMaxBoundaries)
      follow(partner, next, out, depth + 1);
    else
      out.push_back({w->destination->owner, next});
  }
}

// The wires of the shortest path of signals from `from` to `to` (at least one wire), across containers.
std::vector<CLine2*> pathOfWires(CUG* from, CUG* to) {
  // Breadth-first search over module steps, so the first step that reaches `to` has the fewest
  // module hops. `from` is expanded before it is put in `seen`, so a path from a module back to
  // itself can be found. Muted modules can be reached but are never expanded. An empty result
  // means no path.
  std::deque<Step> queue;
  std::set<CUG*> seen;
  auto expand = [&](CUG* m, const std::vector<CLine2*>& path) {
    std::vector<Step> steps;
    for (CPlug2* p : m->plugs) follow(p, path, steps, 0);
    for (Step& s : steps) queue.push_back(std::move(s));
  };
  expand(from, {});
  while (!queue.empty()) {
    Step s = std::move(queue.front());
    queue.pop_front();
    if (s.module == to) return s.wires;
    // The `to` test comes before this one, so a module that was already seen can still end the
    // search.
    if (!seen.insert(s.module).second || s.module->isMuted()) continue;
    expand(s.module, s.wires);
  }
  return {};
}

class Checker {
 public:
  Checker(CPatchoriaDocBase& doc, const SourceMap* map) : doc_(doc), map_(map), names_(map) {}

  std::vector<Finding> run() {
    // The top container found here is passed to identifier and programs; it is null when the patch
    // has no root or no container.
    CContainer* top = structure();
    identifier(top);
    programs(top);
    if (doc_.root) walk(doc_.root);
    // errors_ counts only the errors found so far, so the engine build is tried only on a patch
    // that passed every earlier check.
    if (errors_ == 0 && doc_.root) engine();
    // In the order of the text; what belongs to no line first.
    std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
      const int la = a.at ? a.at->line : 0, lb = b.at ? b.at->line : 0;
      return la != lb ? la < lb : (a.at ? a.at->column : 0) < (b.at ? b.at->column : 0);
    });
    return std::move(findings_);
  }

 private:
  void add(bool error, std::optional<SourceLoc> at, std::string message, std::vector<std::string> notes = {}) {
    // The error count is what decides, in run, whether the engine build is tried.
    if (error) ++errors_;
    findings_.push_back({error, at, std::move(message), std::move(notes)});
  }
  // Mistakes a text writer can mend stop the build; in a patch file they are only reported.
  bool textError() const { return map_ != nullptr; }

  CContainer* structure() {
    CContainer* root = doc_.root;
    if (!root) {
      add(true, std::nullopt, "the patch is empty");
      return nullptr;
    }
    std::vector<CContainer*> containers;
    std::vector<CUG*> loose;
    // Modules at the root are split into containers and loose modules; IO, hidden and muted
    // modules count as neither.
    for (CUG* m : root->modules()) {
      if (auto* c = DocCast<CContainer>(m))
        containers.push_back(c);
      else if (!(m->getTypeFlags() & (MTF_IO_MODULE | MTF_HIDDEN)) && !m->isMuted())
        loose.push_back(m);
    }
    if (containers.empty()) {
      add(true, std::nullopt,
          "the patch has no container: a plug-in plays the first container at the top level "
          "(container ID \"TITLE\" { ... } with its input and output statements)");
    }
    // Starts at 1: the first container is the one played; each further one is an error only for a
    // text patch.
    for (std::size_t i = 1; i < containers.size(); ++i)
      add(textError(), names_.at(containers[i]),
          "a second container at the top level is never played: the plug-in plays only the first (" +
              names_.object(containers[0]) + "); put " + names_.object(containers[i]) + " inside it");
    for (CUG* m : loose)
      add(false, names_.at(m),
          names_.object(m) + " stands outside the plug-in's container: it runs, but nothing it makes is heard");
    if (containers.empty()) return nullptr;
    CContainer* top = containers.front();
    bool outputs = false;
    // The container counts as having an output only when at least one output plug carries audio or
    // MIDI and gets a runtime plug.
    for (const CPlug2* p : top->plugs)
      if (p->getDirection() == DR_OUT && (p->getDatatype() == DT_AUDIO || p->getDatatype() == DT_MIDI) &&
          CUG::getsRuntimePlug(p))
        outputs = true;
    if (!outputs)
      add(false, names_.at(top),
          "the plug-in's container " + names_.object(top) +
              " has no audio or MIDI output: a host gets nothing from it (declare one: output NAME)");
    return top;
  }

  void identifier(CContainer* top) {
    std::string& id = doc_.settings.uniqueIdText;
    const auto at = names_.settingAt("id");
    // A text patch without an id statement gets an id made from the product name, else the
    // container's title, else the file name. A source counts as unusable when IdentifierFrom gives
    // only '_' (it holds no letter or digit): the product "My Synth" gives "MySy".
    if (map_ && !at) {
      std::string from = doc_.settings.productText, what = "product name";
      if (IdentifierFrom(from).find_first_not_of('_') == std::string::npos && top) {
        from = top->title;
        what = "container's title";
      }
      if (IdentifierFrom(from).find_first_not_of('_') == std::string::npos) {
        // The folder and the extension are cut off: "songs/demo.pxt" gives "demo"; a name without
        // '/' or '.' is kept whole, because npos + 1 is 0 and substr(0, npos) takes everything.
        from = map_->file.substr(map_->file.find_last_of('/') + 1);
        from = from.substr(0, from.find_last_of('.'));
        what = "file name";
      }
      id = IdentifierFrom(Utf8FromCp1252(from));
      add(false, std::nullopt,
          "no id: the plug-in's identifier is \"" + id + "\", made from the " + what +
              " (hosts tell plug-ins apart by it; write id \"ABCD\" with four characters of your own)");
      return;
    }
    // This is reached with an id statement in the text or with a patch file. The length is an
    // error only in a text and only when it is over four: "ABCDE" is an error there, "AB" only a
    // warning.
    if (id.empty()) {
      add(false, at,
          std::string(map_ ? "id \"\": the plug-in's identifier is" : "the patch has no identifier: hosts see") +
              " four blanks, which every plug-in without one shares (hosts tell plug-ins apart by it; give four "
              "characters)");
    } else if (id.size() != 4) {
      // A longer one loses characters; a shorter one is only padded with blanks.
      add(textError() && id.size() > 4, at,
          "the identifier must be exactly four characters: \"" + Utf8FromCp1252(id) + "\" has " +
              std::to_string(id.size()) + (id.size() < 4 ? " (a host sees it padded with blanks)"
                                                         : " (a host would see only the first four)"));
    }
  }

  void programs(CContainer* top) {
    const auto at = names_.settingAt("programs");
    // A warning is given only when the text wrote a programs statement, a top container exists,
    // the count is not 1 and the container holds no Patch Select.
    if (!at || !top || doc_.settings.programCount == 1 || top->holdsPatchSelect()) return;
    add(false, at,
        "programs " + std::to_string(doc_.settings.programCount) +
            ": a host sees the patch memories as programs only when the plug-in's container holds a "
            "\"Patch Select\" module; without one it sees 1 program");
  }

  void walk(CContainer* k) {
    // A container's own plugs are checked here. Child containers are then walked instead of being
    // given values and processing checks, so containers never get a processing check.
    wires(k);
    values(k);
    for (CUG* m : k->modules()) {
      if (auto* c = DocCast<CContainer>(m)) {
        walk(c);
        continue;
      }
      values(m);
      processing(m);
    }
  }

  void wires(CContainer* k) {
    // Keyed by (source plug, destination plug) within this container, so the second wire between
    // the same two plugs is found.
    std::map<std::pair<const CPlug2*, const CPlug2*>, const CLine2*> made;
    for (CDocOb* o : k->children) {
      auto* w = DocCast<CLine2>(o);
      if (!w || !w->source || !w->destination) continue;
      const int from = w->source->getDatatype(), to = w->destination->getDatatype();
      // MIDI and text have nothing in common with the other kinds; values of the numeric kinds are at
      // least all numbers.
      const bool apart = from == DT_MIDI || to == DT_MIDI || from == DT_TEXT || to == DT_TEXT;
      if (from != to)
        add(apart, names_.at(w),
            "a wire from " + kindOf(from) + " to " + kindOf(to) + ": \"" + names_.plug(w->source, k) + "\" gives " +
                kindOf(from) + ", \"" + names_.plug(w->destination, k) + "\" takes " + kindOf(to) +
                " (a wire joins plugs of one kind)");
      auto [it, fresh] = made.insert({{w->source, w->destination}, w});
      if (!fresh) {
        const auto first = names_.at(it->second);
        add(true, names_.at(w),
            "the wire " + names_.wire(w) + " is made twice" +
                (first ? " (first on line " + std::to_string(first->line) + ")" : std::string()) +
                ": its signal would be counted twice");
      }
    }
  }

  void values(CUG* m) {
    for (CPlug2* p : m->plugs) {
      // IO plugs are skipped. In a text patch only the values the text wrote are checked, because
      // the others hold the module type's defaults.
      if (dynamic_cast<CPlugIO2*>(p)) continue;
      const auto at = names_.valueAt(p);
      if (map_ && !at) continue;  // the type's own default
      const std::string name = Utf8FromCp1252(p->getName());
      const std::string value = Utf8FromCp1252(p->valueText);
      // Plugs of the root itself are named without a module prefix.
      const std::string who = (m->getOwner() ? names_.object(m) + "." : std::string()) + name;
      if (p->getDatatype() == DT_ENUM) {
        const std::string list = p->getEnumList();
        if (list.empty()) continue;
        // The number the engine reads from the text (an empty text is 0).
        if (enumIndexOf(list, parseInt32(p->valueText)) >= 0) continue;
        std::string allowed;
        if (isEnumRange(list)) {
          const EnumBounds b = enumRange(list);
          allowed = "outside its range " + std::to_string(b.min) + " to " + std::to_string(b.max);
        } else {
          allowed = "not one of its items:";
          std::size_t n = 0;
          // The message lists at most 32 items and ends in ", ..." when the list holds more.
          for (const enum_entry& e : enumEntries(list, 32)) {
            allowed += std::string(n++ ? ", " : " ") + Utf8FromCp1252(e.text) + "=" + std::to_string(e.value);
          }
          if (enumCount(list) > 32) allowed += ", ...";
        }
        add(textError(), at, who + " = " + value + " is " + allowed);
        continue;
      }
      double lo = 0, hi = 0;
      // Number ranges are checked only for text patches and only on plugs for which AudioPlugRange
      // gives a range; a value that does not parse as a number is skipped.
      if (!map_ || !AudioPlugRange(p->getDescriptor(), lo, hi)) continue;
      const auto v = ParseDouble(p->valueText);
      if (v && (*v < lo || *v > hi))
        add(false, at,
            who + " = " + value + " is outside " + NumberText(lo) + " to " + NumberText(hi) +
                (p->getDatatype() == DT_AUDIO ? " V" : "") + ", the range the plug is made for");
    }
  }

  void processing(CUG* m) {
    if (m->isMuted() || !m->moduleType) return;
    auto it = processing_.find(m->moduleType);
    // ProcessingOf runs at most once per module type; later modules of the same type read the
    // cached result.
    if (it == processing_.end()) it = processing_.insert({m->moduleType, ProcessingOf(*m->moduleType)}).first;
    const std::string who = names_.object(m) + " (\"" + Utf8FromCp1252(m->moduleType->name) + "\")";
    switch (it->second) {
      case Processing::NotBuilt:
        add(false, names_.at(m), who + " is not built yet in this version: it stays silent");
        break;
      case Processing::Obsolete: add(false, names_.at(m), who + " is obsolete: the plug-in disables it"); break;
      case Processing::SilentByDesign: add(false, names_.at(m), who + " does nothing inside a plug-in"); break;
      default: break;
    }
  }

  // The engine's own build: its run order finds feedback, and its messages (two note sources in one
  // voice list) are what a plug-in would show.
  void engine() {
    // The trial build uses a fixed rate of 44100 and blocks of 512 through a host that only
    // captures messages. A PxException from the build is reported as feedback, using the two
    // modules the build left in `loop`; other exceptions pass to the caller.
    constexpr double kCheckRate = 44100;
    constexpr int kCheckBlock = 512;
    CapturingHost host;
    PxAudioMaster master(&host, kCheckRate, kCheckBlock);
    FeedbackModules loop;
    ug_container* top = nullptr;
    try {
      top = BuildRuntime(doc_.root, &master, &loop);
    } catch (const PxException&) {
      feedback(loop);
    }
    if (top) {
      // The document is cleared of the runtime before the tree the build made is deleted.
      doc_.root->clearRuntime();
      delete top;
    }
    // Each message the engine queued becomes an error.
    for (const std::string& m : host.messages) add(true, std::nullopt, "the engine refuses the patch: " + m);
  }

  void feedback(const FeedbackModules& loop) {
    std::vector<CLine2*> wires;
    // The loop's wires are the path from `from` to `to` followed by the way back; when both are
    // the same module, one search already returns the path back to it.
    if (loop.from && loop.to) {
      wires = pathOfWires(loop.from, loop.to);
      if (loop.from != loop.to) {
        const std::vector<CLine2*> back = pathOfWires(loop.to, loop.from);
        wires.insert(wires.end(), back.begin(), back.end());
      }
    }
    std::vector<std::string> notes;
    // Each note gives the wire's position, the path of its container and the wire's name.
    for (const CLine2* w : wires)
      notes.push_back(names_.where(names_.at(w)) + names_.container(w->getOwner()) + ": " + names_.wire(w));
    std::string between;
    if (wires.empty() && loop.from && loop.to)
      between = " between " + names_.object(loop.from) + " and " + names_.object(loop.to);
    // The finding sits on the first wire of the loop; without wires it has no position and names
    // the two modules, when they are known.
    add(true, wires.empty() ? std::nullopt : names_.at(wires.front()),
        "a feedback loop" + between +
            ": a signal comes back to a module it came from. The engine runs each module once per block, "
            "in order, so it runs no loops, not even through a \"Delay\" (for echoes use the \"Delay\"'s own "
            "\"Feedback\" plug)" +
            (wires.empty() ? std::string(".") : std::string(". The wires of the loop:")),
        notes);
  }

  CPatchoriaDocBase& doc_;
  const SourceMap* map_;
  Names names_;
  std::vector<Finding> findings_;
  int errors_ = 0;
  std::map<const Module_Info*, Processing> processing_;
};

}  // namespace

// Only ASCII letters and digits are kept, at most four, and the rest is padded: "a-b" gives "ab__"
// and an empty name gives "____", which is why callers test for nothing but '_'.
std::string IdentifierFrom(const std::string& name) {
  std::string id;
  for (char c : name)
    if (std::isalnum(static_cast<unsigned char>(c)) && id.size() < 4) id.push_back(c);
  while (id.size() < 4) id.push_back('_');
  return id;
}

std::vector<Finding> CheckPatch(CPatchoriaDocBase& doc, const SourceMap* map) { return Checker(doc, map).run(); }

int ReportFindings(const std::vector<Finding>& findings, const std::string& fileName) {
  int errors = 0;
  for (const Finding& f : findings) {
    std::string where = fileName;
    // A finding without a position prints as "FILE: ..."; notes follow, indented by four spaces.
    if (f.at) where += ":" + std::to_string(f.at->line) + ":" + std::to_string(f.at->column);
    std::fprintf(stderr, "%s: %s%s\n", where.c_str(), f.error ? "" : "warning: ", f.message.c_str());
    for (const std::string& n : f.notes) std::fprintf(stderr, "    %s\n", n.c_str());
    if (f.error) ++errors;
  }
  return errors;
}

}  // namespace px::tool
