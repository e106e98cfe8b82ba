/*
 * Gives generic_parameter its default behaviour, worked out from the type code, the value text and
 * the enumeration list: normalised reads and writes, filling a gp_array population with random
 * values, display text and list bounds. Also provides lookup by name through a parameter iterator
 * and the choice of a default editor. The editor itself is made by a function pointer that the
 * user interface stores in an atomic global, and nothing is built before one is stored.
 */
#include "parameters/generic_parameter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "parameters/gp_array.h"
#include "parameters/value_text.h"

namespace px {

namespace {
// Atomic, so storing the builder and loading it in createControl need no lock; null until
// setDefaultControlBuilder stores one.
std::atomic<ControlBuilder> g_builder{nullptr};
}

generic_parameter::~generic_parameter() { notifyDestroying(); }

void generic_parameter::notifyDestroying() {
  // A derived destructor may already have called this; the flag keeps NT_DESTROYING to a single
  // send.
  if (destroyingSent_) return;
  destroyingSent_ = true;
  notify(NT_DESTROYING, 0);
}

CVisualOb* generic_parameter::createControl() {
  const ControlPlan plan = defaultControlFor(*this);
  if (plan.kind == ControlKind::None) return nullptr;
  ControlBuilder build = g_builder.load();
  return build ? build(*this, plan) : nullptr;
}

double generic_parameter::getValueNormalised() const {
  switch (getDatatype()) {
    case PT_ENUM: {
      const double v = parseNumber(getValueText());
      const EnumBounds b = enumRange(getEnumList());
      // Equal bounds would divide by zero, so "range 5,5" reads as 0. For "range 0,10" with value
      // text "5", the result is (5 - 0) / 10 = 0.5.
      if (b.max == b.min) return 0.0;
      return (v - b.min) / (static_cast<double>(b.max) - b.min);
    }
    case PT_DOUBLE:
      // 10 V is 1 normalised, so a value text of "5" reads as 0.5.
      return parseNumber(getValueText()) * 0.1;
    case PT_BOOL:
      return getValueText() == "1" ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

void generic_parameter::setValueNormalised(float x) {
  switch (getDatatype()) {
    case PT_BOOL:
      setValueText(x > 0.5f ? "1" : "0");
      return;
    case PT_ENUM: {
      const EnumBounds b = enumRange(getEnumList());
      if (b.max == b.min) {
        setValueText(formatInt(b.min));
        return;
      }
      // For "range 0,16383" and x = 0.5: floor(16383 * 0.5 + 0 + 0.5) = floor(8192.0) = 8192.
      const double index = std::floor((static_cast<double>(b.max) - b.min) * x + b.min + 0.5);
      if (std::isnan(index)) return;  // no value to pick
      // An x outside 0..1 can land beyond the int32 range, for example x = 2 with "range
      // 0,2147483647"; clamping keeps the cast defined.
      const double clamped = std::clamp(index, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                        static_cast<double>(std::numeric_limits<std::int32_t>::max()));
      setValueText(formatInt(static_cast<std::int64_t>(clamped)));
      return;
    }
    default:
      return;
  }
}

void generic_parameter::randomise(gp_array& values) {
  switch (getDatatype()) {
    case PT_ENUM: {
      const EnumBounds b = enumRange(getEnumList());
      // Each draw comes from values.random(), so an array given its own random source also
      // controls these values.
      for (int i = 0; i < values.count(); ++i) values.set(i, gpRandomInRange(b.min, b.max, values.random()));
      return;
    }
    case PT_DOUBLE:
      // A draw of 0..32767 is scaled to 0..10 V.
      for (int i = 0; i < values.count(); ++i) values.set(i, values.random() / 32767.0 * 10.0);
      return;
    default:
      return;
  }
}

std::unique_ptr<gp_array> generic_parameter::createArray(int count) {
  return std::make_unique<gp_array>(count, getDatatype(), this);
}

std::string generic_parameter::getDisplayText() const {
  switch (getDatatype()) {
    case PT_ENUM:
      return enumText(getEnumList(), parseInt32(getValueText()));
    case PT_BOOL:
      return getValueText() == "1" ? "true" : "false";
    default:
      return getValueText();
  }
}

int generic_parameter::getEnumMin() const { return enumRange(getEnumList()).min; }
int generic_parameter::getEnumMax() const { return enumRange(getEnumList()).max; }

generic_parameter* HasParameters::findParameter(std::string_view name, bool perProgram) {
  std::unique_ptr<GenericIterator<generic_parameter>> it = createParameterIterator();
  if (!it) return nullptr;
  for (it->first(); !it->isDone(); it->next()) {
    generic_parameter* p = it->currentItem();
    // Null items are skipped, and a parameter with the right name but the other isPerProgram value
    // does not match.
    if (p && p->getName() == name && p->isPerProgram() == perProgram) return p;
  }
  return nullptr;
}

ControlPlan defaultControlFor(const generic_parameter& param) {
  const int type = param.getDatatype();
  switch (type) {
    case PT_ENUM: {
      const std::string list = param.getEnumList();
      // Range lists get an edit box with a spin button; item lists get a list box as wide as their
      // names.
      if (isEnumRange(list)) return {ControlKind::EditWithSpin, 0};
      return {ControlKind::ListBox, listBoxWidth(list)};
    }
    case PT_MIDI:
      return {};
    case PT_BOOL:
      return {ControlKind::Toggle, 0};
    case PT_VST:
      return {ControlKind::KnobWithValue, 0};
    default:
      break;
  }
  // Type codes 1, 3, 5 and 6 reach here and get an edit box, or a label when not editable;
  // negative codes and codes above PT_VST get no editor.
  if (type < 0 || type > PT_VST) return {};
  if (!param.isEditable()) return {ControlKind::Label, 0};
  return {param.isFilename() ? ControlKind::EditWithBrowse : ControlKind::Edit, 0};
}

int listBoxWidth(std::string_view list) {
  constexpr int kMax = 12;
  int width = 2;
  std::size_t pos = 0;
  // The loop stops once width passes 12, because the result is capped there anyway. The last item
  // has no trailing comma, so it is never measured.
  for (std::size_t comma; width <= kMax && (comma = list.find(',', pos)) != std::string_view::npos; pos = comma + 1) {
    std::string_view item = list.substr(pos, comma - pos);
    // The name ends at an "=" that is not the item's first character.
    const std::size_t eq = item.size() > 1 ? item.find('=', 1) : std::string_view::npos;
    // For "Sine,Saw=4,Square" the items measured are "Sine" (4) and "Saw" (3), so the width is
    // max(2, 4) = 4.
    const auto len = static_cast<int>(std::min<std::size_t>(trimText(item.substr(0, eq)).size(), kMax + 1));
    width = std::max(width, len);
  }
  return std::min(width, kMax);
}

void setDefaultControlBuilder(ControlBuilder builder) { g_builder.store(builder); }
ControlBuilder defaultControlBuilder() { return g_builder.load(); }

}  // namespace px
