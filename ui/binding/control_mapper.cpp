/*
 * Implements the three mappers between a skinned control's 0..1 position and the document. The
 * parameter mapper forwards the normalised value both ways. The enumeration mapper turns it into
 * one member's on/off state, a stepping press, or a place between the list's smallest and largest
 * value. The menu mapper runs its action when a press is released. The first two learn of
 * parameter changes through onParamValueChanged and pass them to the owner control, and commands
 * chosen from the popups the menu mapper opens come back through onCommand.
 */
#include "ui/binding/control_mapper.h"

#include <algorithm>
#include <cmath>

#include "document/doc_objects.h"
#include "document/patch_files.h"
#include "parameters/enum_list.h"
#include "parameters/value_text.h"
#include "ui/visual_ob.h"
#include "ui/widgets/file_chooser.h"

namespace px {

// ------------------------------------------------------------------------------------------- parameter

void control_mapper_bmc_param::setNormalised(float x) {
  if (param_) param_->setValueNormalised(x);
}

double control_mapper_bmc_param::getNormalised() { return param_ ? param_->getValueNormalised() : 0.0; }

std::string control_mapper_bmc_param::getToolTipText() { return param_ ? param_->getHint() : std::string(); }

void control_mapper_bmc_param::onParamValueChanged() {
  if (owner && param_) owner->onValueChanged(static_cast<float>(param_->getValueNormalised()));
}

// ----------------------------------------------------------------------------------------- enumeration

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int m, std::string item)
    : mode(m), itemText(std::move(item)) {
  setParameter(parameter);
}

double control_mapper_bmc_enum::getNormalised() {
  if (!param_) return 0.0;
  // A member control reads 1 exactly when the parameter's value text equals its item, else 0.
  if (!itemText.empty()) return param_->getValueText() == itemText ? 1.0 : 0.0;
  // Stepping buttons always read 0, so between presses they show released.
  if (mode != kContinuous) return 0.0;
  const EnumBounds b = enumRange(param_->getEnumList());
  // A list whose smallest and largest values are equal has no range; returning 0 avoids dividing
  // by zero.
  if (b.max == b.min) return 0.0;
  const double v = parseInt32(param_->getValueText());
  // E.g. a list from 2 to 10 with value 6 gives (6 - 2) / 8 = 0.5; the denominator is widened to
  // double before subtracting.
  return (v - b.min) / (static_cast<double>(b.max) - b.min);
}

void control_mapper_bmc_enum::setNormalised(float x) {
  if (!param_) return;
  if (!itemText.empty()) {
    // Only a press selects the member; the release leaves the value as it is, so letting go does
    // not undo the choice.
    if (x > 0) param_->setValueText(itemText);
    return;
  }
  if (mode == kContinuous) {
    param_->setValueNormalised(x);
    return;
  }
  // A stepping button shows itself pressed, then steps once per press.
  if (owner) owner->onValueChanged(x);
  // Steps only on the press; the release has already been shown above and does nothing more.
  if (x <= 0) return;
  const std::string list = param_->getEnumList();
  const std::int64_t count = enumCount(list);
  if (count <= 0) return;
  // at is the current value's index in the list, negative when the value is not a member.
  const std::int64_t at = enumIndexOf(list, parseInt32(param_->getValueText()));
  // E.g. with 4 members: next from index 3 wraps to 0, next from a non-member value goes to 0,
  // previous from 0 stays at 0, and previous from 2 goes to 1.
  std::int64_t to = 0;
  if (mode == kNext)
    to = at < 0 || at + 1 >= count ? 0 : at + 1;
  else
    to = at <= 0 ? 0 : at - 1;
  // Writes the member's value, not its index, as the value text; an index with no entry changes
  // nothing.
  if (const std::optional<enum_entry> e = enumAt(list, to)) param_->setValueText(formatInt(e->value));
}

std::string control_mapper_bmc_enum::getToolTipText() { return param_ ? param_->getHint() : std::string(); }

void control_mapper_bmc_enum::onParamValueChanged() {
  // Stepping buttons show only their own presses.
  if (!owner || !param_ || (itemText.empty() && mode != kContinuous)) return;
  // Continuous and member controls follow outside changes through getNormalised, so a member
  // control shows exactly 1 or 0.
  owner->onValueChanged(static_cast<float>(getNormalised()));
}

// ------------------------------------------------------------------------------------------------ menu

generic_parameter* control_mapper_bmc_menu::parameterNamed(const char* name) {
  // Looked up on every use rather than cached, so a missing document object or parameter turns the
  // action into nothing.
  return docOb ? docOb->findParameter(name, false) : nullptr;
}

void control_mapper_bmc_menu::setNormalised(float x) {
  // A press only arms the mapper; the action runs on the release that follows, and a release
  // without a press does nothing.
  if (x > 0) {
    pressed_ = true;
    return;
  }
  if (!pressed_) return;
  pressed_ = false;
  act();
}

void control_mapper_bmc_menu::act() {
  CVisualOb* at = owner ? owner->mappedVisual() : nullptr;
  auto docCommand = [this](int id) {
    if (auto* target = dynamic_cast<DocCommandTarget*>(docOb)) target->onCommand(id);
  };
  switch (kind) {
    case kHelpCommand: docCommand(ID_HELP); break;
    case kCopyCommand: docCommand(ID_COPY_PATCHES); break;
    case kProgramList: {
      generic_parameter* names = parameterNamed("Program Name");
      // Names come from "Program Name" when present, else from the "Program" list itself.
      if (!names) names = parameterNamed("Program");
      if (!names || !at) return;
      platform::PopupMenu menu;
      // Takes at most as many entries as the list-item command range holds, so item i gets command
      // ID_FIRST_LIST_ITEM + i and onCommand maps it back to index i.
      const std::vector<enum_entry> items = enumEntries(names->getEnumList(), ID_LAST_LIST_ITEM - ID_FIRST_LIST_ITEM + 1);
      generic_parameter* program = parameterNamed("Program");
      // The entry whose value equals the current program gets a check mark; -1 stands for no
      // "Program" parameter.
      const int current = program ? parseInt32(program->getValueText()) : -1;
      for (std::size_t i = 0; i < items.size(); ++i)
        menu.addItem(ID_FIRST_LIST_ITEM + static_cast<int>(i), items[i].text,
                     items[i].value == current ? platform::kMenuChecked : 0u);
      // Opens below the control, at the bottom-left of its client rectangle.
      at->trackPopupMenu(std::move(menu), {0, at->getClientRect().bottom});
      break;
    }
    case kFileMenu: {
      if (!at) return;
      platform::PopupMenu menu;
      menu.addItem(ID_LOAD_BANK, "Load Bank");
      menu.addItem(ID_SAVE_BANK, "Save Bank");
      menu.addItem(ID_LOAD_INST, "Load Inst");
      menu.addItem(ID_SAVE_INST, "Save Inst");
      at->trackPopupMenu(std::move(menu), {0, at->getClientRect().bottom});
      break;
    }
    case kPreviousProgram:
    case kNextProgram: {
      generic_parameter* program = parameterNamed("Program");
      if (!program) return;
      const int v = parseInt32(program->getValueText());
      int to = v;
      if (kind == kPreviousProgram) {
        if (v >= 1) to = v - 1;
      } else {
        // E.g. with values 0 to 7, next from 7 stays at 7 and previous from 0 stays at 0; an
        // unchanged value is not written back.
        const int last = enumRange(program->getEnumList()).max;
        to = v < last ? v + 1 : last;
      }
      if (to != v) program->setValueText(formatInt(to));
      break;
    }
    case kSelectorFirst:
      if (selector) selector->firstAction();
      break;
    case kSelectorSecond:
      if (selector) selector->secondAction();
      break;
    default: break;
  }
}

void control_mapper_bmc_menu::onCommand(int id, int viewKind) {
  auto* container = dynamic_cast<CContainer*>(docOb);
  CVisualOb* at = owner ? owner->mappedVisual() : nullptr;
  if (id >= ID_FIRST_LIST_ITEM && id <= ID_LAST_LIST_ITEM) {
    // A program chosen from the list.
    generic_parameter* names = parameterNamed("Program Name");
    if (!names) names = parameterNamed("Program");
    generic_parameter* program = parameterNamed("Program");
    if (!names || !program) return;
    // The index is looked up in the same list the menu was built from, and that entry's value
    // becomes the program.
    if (const std::optional<enum_entry> e = enumAt(names->getEnumList(), id - ID_FIRST_LIST_ITEM))
      program->setValueText(formatInt(e->value));
    return;
  }
  // The four file commands have consecutive ids; they need the document object to be a container
  // and a control to anchor the chooser.
  if (id >= ID_LOAD_BANK && id <= ID_SAVE_INST && container && at) {
    const bool bank = id == ID_LOAD_BANK || id == ID_SAVE_BANK;
    const bool save = id == ID_SAVE_BANK || id == ID_SAVE_INST;
    FileChooserOptions o;
    o.extension = bank ? "fxb" : "fxp";
    o.save = save;
    o.title = std::string(save ? "Save " : "Load ") + (bank ? "Bank" : "Inst");
    // The callback captures the container by pointer and picks one of four file operations from
    // the two flags computed above.
    openFileChooser(at, o, [container, bank, save](const std::string& path) {
      if (bank) save ? SaveBankFile(*container, path) : LoadBankFile(*container, path);
      else save ? SaveProgramFile(*container, path) : LoadProgramFile(*container, path);
    });
    return;
  }
  // Any other command goes to the document object when it takes commands, otherwise it is dropped.
  if (auto* target = dynamic_cast<DocCommandTarget*>(docOb)) target->onCommand(id);
}

}  // namespace px
