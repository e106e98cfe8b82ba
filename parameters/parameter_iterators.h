// Parameter walks handed out by createParameterIterator. The container walks are templates over the
// collection type, so that the document keeps its own containers (of raw or owning pointers).
#pragma once
#include <functional>
#include <span>
#include <utility>

#include "parameters/generic_parameter.h"
#include "parameters/iterator.h"

namespace px {

// A list of parameter pointers (or pointers to classes derived from generic_parameter), walked plainly.
template <class Container>
class it_parameter_list : public ListIterator<generic_parameter, Container> {
 public:
  explicit it_parameter_list(const Container& c) : ListIterator<generic_parameter, Container>(c) {}
};

// The parameter array of a hosted plug-in module; empty entries are skipped.
class it_parameter_vst : public GenericIterator<generic_parameter> {
 public:
  explicit it_parameter_vst(std::span<generic_parameter* const> params) : params_(params) {}
  void first() override {
    i_ = 0;
    skip();
  }
  void next() override {
    if (i_ < params_.size()) ++i_;
    skip();
  }
  bool isDone() override { return i_ >= params_.size(); }
  generic_parameter* currentItem() override { return isDone() ? nullptr : params_[i_]; }

 private:
  void skip() {
    while (i_ < params_.size() && !params_[i_]) ++i_;
  }
  std::span<generic_parameter* const> params_;
  std::size_t i_ = 0;
};

// The document objects of a container; yields those that are parameters and skips the rest.
template <class Container>
class it_parameter_container : public GenericIterator<generic_parameter> {
 public:
  explicit it_parameter_container(const Container& c) : cur_(c) {}
  void first() override {
    cur_.first();
    skip();
  }
  void next() override {
    cur_.next();
    skip();
  }
  bool isDone() override { return cur_.done(); }
  generic_parameter* currentItem() override { return cur_.done() ? nullptr : asParameter(cur_.current()); }

 private:
  template <class P>
  static generic_parameter* asParameter(P* p) {
    return dynamic_cast<generic_parameter*>(p);
  }
  void skip() {
    while (!cur_.done() && !asParameter(cur_.current())) cur_.next();
  }
  detail::ListCursor<Container> cur_;
};

// What the plug walk needs to know of a plug: its direction (0 in, 1 out, 2 container IO, 3 parameter) and its
// descriptor's flags.
struct PlugKind {
  int direction;
  int descriptorFlags;
};
// Plugs shown as parameters: inputs, parameter plugs, and outputs whose descriptor has flag 0x4 (a user-editable
// name, as on spare outputs and preset values).
constexpr int PLUG_OUTPUT_PARAMETER_FLAG = 0x4;
constexpr bool isParameterPlug(PlugKind k) {
  return k.direction == 0 || k.direction == 3 || (k.direction == 1 && (k.descriptorFlags & PLUG_OUTPUT_PARAMETER_FLAG));
}

// The plugs of a module that count as parameters (isParameterPlug). `kindOf` tells a plug's direction and flags.
template <class Container>
class it_parameter_cug_plugs : public GenericIterator<generic_parameter> {
 public:
  using Plug = typename detail::ListCursor<Container>::Element;
  it_parameter_cug_plugs(const Container& plugs, std::function<PlugKind(const Plug&)> kindOf)
      : cur_(plugs), kindOf_(std::move(kindOf)) {}
  void first() override {
    cur_.first();
    skip();
  }
  void next() override {
    cur_.next();
    skip();
  }
  bool isDone() override { return cur_.done(); }
  generic_parameter* currentItem() override { return cur_.current(); }

 private:
  void skip() {
    while (!cur_.done() && (!cur_.current() || !isParameterPlug(kindOf_(*cur_.current())))) cur_.next();
  }
  detail::ListCursor<Container> cur_;
  std::function<PlugKind(const Plug&)> kindOf_;
};

}  // namespace px
