// A plain parameter for tests: every answer is a field; setValueText records the texts it was given.
#pragma once
#include <string>
#include <vector>

#include "parameters/generic_parameter.h"

namespace px::test {

// Every answer comes from a public field, so a test changes the parameter by plain assignment. The
// name is never editable, the hint is always "hint" and the file extension is empty.
class FakeParameter : public generic_parameter {
 public:
  FakeParameter(std::string name, int type, std::string value = "0", std::string list = "")
      : name(std::move(name)), type(type), value(std::move(value)), list(std::move(list)) {}

  std::string getUnits() const override { return units; }
  bool isPerProgram() const override { return perProgram; }
  bool isNameEditable() const override { return false; }
  bool isEditable() const override { return editable; }
  std::string getValueText() const override { return value; }
  // Each text is appended to written before it is stored, so tests can check exactly what the base
  // class wrote and how often.
  void setValueText(const std::string& text) override {
    written.push_back(text);
    value = text;
    // Notified after value is updated, so listeners reading getValueText see the new text.
    notifyValueChanged();
  }
  std::string getName() const override { return name; }
  void setName(const std::string& n) override { name = n; }
  int getDatatype() const override { return type; }
  std::string getEnumList() const override { return list; }
  std::string getHint() const override { return "hint"; }
  std::string getFileExtension() const override { return ""; }
  bool isFilename() const override { return filename; }

  std::string name;
  int type;
  std::string value;
  std::string list;
  std::string units;
  bool perProgram = false;
  bool editable = true;
  bool filename = false;
  // Texts passed to setValueText, in call order; empty when the base class wrote nothing.
  std::vector<std::string> written;
};

}  // namespace px::test
