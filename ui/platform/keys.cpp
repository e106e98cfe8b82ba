/*
 * Turns X keysyms into the Windows virtual-key codes declared in keys.h. keysymToVirtualKey first
 * handles the contiguous keysym runs (letters, digits, keypad digits, F1 to F24) by offset, then
 * scans a table of single keysyms, and returns 0 for anything unknown. isExtendedKeysym separately
 * says which keysyms carry the extended-key flag.
 */
#include "ui/platform/keys.h"

#include <X11/keysym.h>

namespace px::platform {
namespace {
// One table entry: an X keysym and the virtual key it produces.
struct KeyMap {
  unsigned long keysym;
  int vk;
};

// Several keysyms may share one code, such as the left and right forms of a modifier, or a key's
// shifted and unshifted symbols. The keypad navigation keysyms that arrive with Num Lock off get
// the same codes as the main navigation block.
constexpr KeyMap kKeys[] = {
    {XK_BackSpace, kVkBack},    {XK_Tab, kVkTab},           {XK_ISO_Left_Tab, kVkTab},
    {XK_Clear, kVkClear},       {XK_Return, kVkReturn},     {XK_KP_Enter, kVkReturn},
    {XK_Shift_L, kVkShift},     {XK_Shift_R, kVkShift},     {XK_Control_L, kVkControl},
    {XK_Control_R, kVkControl}, {XK_Alt_L, kVkMenu},        {XK_Alt_R, kVkMenu},
    {XK_Meta_L, kVkMenu},       {XK_Meta_R, kVkMenu},       {XK_ISO_Level3_Shift, kVkMenu},
    {XK_Pause, kVkPause},       {XK_Caps_Lock, kVkCapital}, {XK_Escape, kVkEscape},
    {XK_space, kVkSpace},       {XK_Prior, kVkPrior},       {XK_Next, kVkNext},
    {XK_End, kVkEnd},           {XK_Home, kVkHome},         {XK_Left, kVkLeft},
    {XK_Up, kVkUp},             {XK_Right, kVkRight},       {XK_Down, kVkDown},
    {XK_Select, kVkSelect},     {XK_Print, kVkSnapshot},    {XK_Execute, kVkExecute},
    {XK_Insert, kVkInsert},     {XK_Delete, kVkDelete},     {XK_Help, kVkHelp},
    {XK_Super_L, kVkLWin},      {XK_Super_R, kVkRWin},      {XK_Menu, kVkApps},
    {XK_KP_Multiply, kVkMultiply}, {XK_KP_Add, kVkAdd},     {XK_KP_Separator, kVkSeparator},
    {XK_KP_Subtract, kVkSubtract}, {XK_KP_Decimal, kVkDecimal}, {XK_KP_Divide, kVkDivide},
    {XK_KP_Home, kVkHome},      {XK_KP_Left, kVkLeft},      {XK_KP_Up, kVkUp},
    {XK_KP_Right, kVkRight},    {XK_KP_Down, kVkDown},      {XK_KP_Prior, kVkPrior},
    {XK_KP_Next, kVkNext},      {XK_KP_End, kVkEnd},        {XK_KP_Begin, kVkClear},
    {XK_KP_Insert, kVkInsert},  {XK_KP_Delete, kVkDelete},  {XK_KP_Space, kVkSpace},
    {XK_KP_Tab, kVkTab},        {XK_KP_Equal, kVkOemPlus},
    {XK_Num_Lock, kVkNumLock},  {XK_Scroll_Lock, kVkScroll},
    {XK_semicolon, kVkOem1},    {XK_colon, kVkOem1},        {XK_equal, kVkOemPlus},
    {XK_plus, kVkOemPlus},      {XK_comma, kVkOemComma},    {XK_less, kVkOemComma},
    {XK_minus, kVkOemMinus},    {XK_underscore, kVkOemMinus}, {XK_period, kVkOemPeriod},
    {XK_greater, kVkOemPeriod}, {XK_slash, kVkOem2},        {XK_question, kVkOem2},
    {XK_grave, kVkOem3},        {XK_asciitilde, kVkOem3},   {XK_bracketleft, kVkOem4},
    {XK_braceleft, kVkOem4},    {XK_backslash, kVkOem5},    {XK_bar, kVkOem5},
    {XK_bracketright, kVkOem6}, {XK_braceright, kVkOem6},   {XK_apostrophe, kVkOem7},
    {XK_quotedbl, kVkOem7},
    // Shifted digits on a US layout, in case a keysym arrives without its unshifted form.
    {XK_exclam, kVk0 + 1},      {XK_at, kVk0 + 2},          {XK_numbersign, kVk0 + 3},
    {XK_dollar, kVk0 + 4},      {XK_percent, kVk0 + 5},     {XK_asciicircum, kVk0 + 6},
    {XK_ampersand, kVk0 + 7},   {XK_asterisk, kVk0 + 8},    {XK_parenleft, kVk0 + 9},
    {XK_parenright, kVk0},
};
}  // namespace

// Ranges are tested before the table, by offset from the run's first keysym: XK_b gives 0x42 like
// XK_B, XK_KP_5 gives 0x65, and XK_F5 gives 0x74. The table is then scanned in order and the first
// match wins.
int keysymToVirtualKey(unsigned long ks) {
  if (ks >= XK_a && ks <= XK_z) return kVkA + static_cast<int>(ks - XK_a);
  if (ks >= XK_A && ks <= XK_Z) return kVkA + static_cast<int>(ks - XK_A);
  if (ks >= XK_0 && ks <= XK_9) return kVk0 + static_cast<int>(ks - XK_0);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return kVkNumpad0 + static_cast<int>(ks - XK_KP_0);
  if (ks >= XK_F1 && ks <= XK_F24) return kVkF1 + static_cast<int>(ks - XK_F1);
  for (const KeyMap& k : kKeys)
    if (k.keysym == ks) return k.vk;
  return 0;
}

// Only the main-block navigation keysyms are listed, not their keypad forms, so a keypad arrow
// with Num Lock off has the same code as the arrow but no extended flag.
bool isExtendedKeysym(unsigned long ks) {
  switch (ks) {
    case XK_Left: case XK_Right: case XK_Up: case XK_Down: case XK_Prior: case XK_Next: case XK_Home:
    case XK_End: case XK_Insert: case XK_Delete: case XK_Control_R: case XK_Alt_R: case XK_KP_Enter:
    case XK_KP_Divide: case XK_Num_Lock: case XK_Super_L: case XK_Super_R: case XK_Menu: case XK_Print:
      return true;
    default:
      return false;
  }
}

}  // namespace px::platform
