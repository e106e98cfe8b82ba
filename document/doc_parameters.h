// Settings of document objects shown as parameters: the "Title" of every module and a container's
// "Skin", "Program" and "Program Name". They hold no value of their own: reads and writes go to the
// owner, and the owner notifies them when the value changes by another way.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "parameters/generic_parameter.h"

namespace px {

class parameter_cug_xtra : public generic_parameter {
 public:
  using Getter = std::function<std::string()>;
  using Setter = std::function<void(const std::string&)>;

  parameter_cug_xtra(std::string name, int datatype, Getter get, Setter set, Getter enumList = {})
      : name_(std::move(name)), type_(datatype), get_(std::move(get)), set_(std::move(set)),
        enumList_(std::move(enumList)) {}

  std::string getUnits() const override { return {}; }
  bool isPerProgram() const override { return false; }
  bool isNameEditable() const override { return false; }
  bool isEditable() const override { return true; }
  std::string getValueText() const override { return get_(); }
  // The owner's setter notifies (it knows whether the value changed).
  void setValueText(const std::string& text) override { set_(text); }
  std::string getName() const override { return name_; }
  void setName(const std::string&) override {}
  int getDatatype() const override { return type_; }
  std::string getEnumList() const override { return enumList_ ? enumList_() : std::string(); }
  std::string getHint() const override { return name_; }
  std::string getFileExtension() const override { return {}; }
  bool isFilename() const override { return false; }

 private:
  std::string name_;
  int type_;
  Getter get_;
  Setter set_;
  Getter enumList_;
};

}  // namespace px
