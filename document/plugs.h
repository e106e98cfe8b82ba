// The document plugs: CPlug2 (a descriptor's plug with a value text and wires), CPlugNameable (user
// name), CPlugControled (own direction and type, on "Control Plugs"), CPlugIO2 (one side of a
// container boundary, paired with the plug on the other side).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/archive.h"
#include "engine/ug_types.h"
#include "parameters/features.h"
#include "parameters/generic_parameter.h"

namespace px {

class CUG;
class CLine2;
class CPlugIO2;

// A plug of a module; also a parameter (name, value text, list) that the panel, the host layer and
// the chunk read and write.
class CPlug2 : public PersistentObject, public generic_parameter {
  PX_DECLARE_SERIAL(CPlug2)
 public:
  CPlug2() = default;
  ~CPlug2() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;

  // The container-IO partner; none for a plain plug.
  virtual CPlugIO2* getPartner() const { return nullptr; }
  virtual int getDirection() const;
  // The descriptor of this plug in its owner's type (a default one when the type has none).
  const InterfaceObject& getDescriptor() const;
  int getDatatype() const override;
  // An output asks its module; an input passes the query to the source of each wire.
  void queryUpstream(int code, std::intptr_t arg);
  // The plug itself; a container plug walks across boundaries to the plug that really drives or
  // takes the signal.
  virtual CPlug2* resolve() { return this; }
  // Attaches a wire (with the reactions of the first wire: far value, spares, pairing).
  void addWire(CLine2* wire);
  // Detaches a wire by the editor's rules (an emptied spare goes away); does not delete it.
  void removeWire(CLine2* wire);
  // Only takes the wire out of the list (no reactions).
  void detachWire(CLine2* wire);
  virtual void rename(const std::string& name) {}

  // ---- value (the plug's parameter face) ----
  std::string getName() const override;
  // getName() == name, without making a copy of the name.
  virtual bool hasName(std::string_view name) const;
  std::string getValueText() const override { return valueText; }
  // Changes the value text; when it differs the owner is told (onPlugValueChanged) and the observers
  // get NT_VALUE_CHANGED.
  void setValueText(const std::string& text) override;
  std::string getUnits() const override { return getDatatype() == DT_AUDIO ? "Volts" : ""; }
  std::string getEnumList() const override;
  bool isFilename() const override { return (getDescriptor().flags & IO_FILENAME) != 0; }
  std::string getFileExtension() const override { return isFilename() ? getDescriptor().range : std::string(); }
  std::string getHint() const override { return getDescriptor().description; }
  bool isPerProgram() const override { return false; }
  // Descriptor flag IO_RENAME; an auto-duplicating plug only once it or its partner is wired.
  bool isNameEditable() const override;
  bool isEditable() const override { return true; }
  void setName(const std::string& name) override { rename(name); }

  bool hasWires() const { return !wires.empty(); }
  // The module at the source end of each wire (for value flow and graph building).
  bool hasWireFromUnmutedModule() const;

  std::uint16_t descriptorIndex = 0;
  CUG* owner = nullptr;
  std::string valueText;
  std::vector<CLine2*> wires;  // not owned
  std::uint8_t hiddenFlag = 0;
  std::int32_t panelX = 0, panelY = 0;
};

// A plug whose name the user may change.
class CPlugNameable : public CPlug2 {
  PX_DECLARE_SERIAL(CPlugNameable)
 public:
  void serialize(PatchArchive& ar) override;
  std::string getName() const override { return name; }
  bool hasName(std::string_view n) const override { return name == n; }
  // Renames (and the container-IO partner too), tells the owner.
  void rename(const std::string& newName) override;
  std::string name;
};

// A plug added by the user to "Control Plugs", with its own direction and data type. A text plug has
// a text variable and an audio plug a float variable that panel controls bind to: a control that
// sets the variable changes what the plug hands to its runtime plug, and setting the plug's value
// text sets the variable.
class CPlugControled : public CPlugNameable {
  PX_DECLARE_SERIAL(CPlugControled)
 public:
  CPlugControled();
  ~CPlugControled() override;
  void serialize(PatchArchive& ar) override;
  int getDirection() const override { return direction; }
  int getDatatype() const override { return datatype; }
  void setValueText(const std::string& text) override;

  // Makes the variable for the data type (none for other types), holding the value text.
  void createVariable();
  generic_variable* variable() const { return variable_.get(); }
  // What the runtime plug takes: the text variable's text, the float variable's value in "%.3f"
  // form, or the value text when there is no variable.
  std::string runtimeText() const;
  // A control set the variable.
  void onVariableSet();

  std::int32_t direction = DR_IN;
  std::int32_t datatype = DT_AUDIO;
  std::string text;

 private:
  std::unique_ptr<generic_variable> variable_;
  bool settingVariable_ = false;
};

// One side of a container boundary.
class CPlugIO2 : public CPlugNameable {
  PX_DECLARE_SERIAL(CPlugIO2)
 public:
  ~CPlugIO2() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  CPlugIO2* getPartner() const override { return partner; }
  int getDirection() const override { return effectiveDirection; }
  // The data type of the plug reached through the boundary (audio when none).
  int getDatatype() const override;
  CPlug2* resolve() override;
  // Links two plugs as partners (unlinking earlier partners).
  static void pair(CPlugIO2* a, CPlugIO2* b);
  void unpair();
  // Unwired and unpaired: the plug that waits for the next connection.
  bool isSpare() const { return !partner && wires.empty(); }

  CPlugIO2* partner = nullptr;  // not owned
  std::uint16_t effectiveDirection = 0;  // 0 input, 1 output
};

}  // namespace px
