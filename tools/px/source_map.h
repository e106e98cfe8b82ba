// Where the statements of a text patch stand, kept by the text reader for the checks that run on the built
// document: their messages then point at the line the user wrote and use the user's ids.
#pragma once
#include <map>
#include <string>

#include "tools/px/text_syntax.h"

namespace px {
class CDocOb;
class CPlug2;
}  // namespace px

namespace px::tool {

struct SourceMap {
  std::string file;
  std::map<const CDocOb*, SourceLoc> statements;  // modules, containers, panel objects, IO modules, wires
  std::map<const CDocOb*, std::string> ids;       // the id each object was given
  std::map<const CPlug2*, SourceLoc> values;      // "NAME = VALUE" and the values of input and output
  std::map<std::string, SourceLoc> settings;      // top-level settings by keyword ("id", "programs", ...)
};

}  // namespace px::tool
