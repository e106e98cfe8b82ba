// Key and mouse codes in the Windows numbering that the visual objects expect.
#pragma once

namespace px::platform {

// Virtual-key codes.
enum : int {
  kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04,
  kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D,
  kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
  kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
  kVkSelect = 0x29, kVkPrint = 0x2A, kVkExecute = 0x2B, kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E,
  kVkHelp = 0x2F,
  kVk0 = 0x30,  // '0'..'9' are 0x30..0x39, 'A'..'Z' are 0x41..0x5A
  kVkA = 0x41,
  kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D,
  kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSeparator = 0x6C, kVkSubtract = 0x6D,
  kVkDecimal = 0x6E, kVkDivide = 0x6F,
  kVkF1 = 0x70,  // F1..F24 are 0x70..0x87
  kVkNumLock = 0x90, kVkScroll = 0x91,
  kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
  kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE,
  kVkOem102 = 0xE2,
};

// Key flags of key and character events (the high word of a Windows key message's lParam): the scan code
// is in bits 0..7.
enum : unsigned {
  kKeyExtended = 0x100,
  kKeyAltDown = 0x2000,
  kKeyWasDown = 0x4000,  // the repeat bit: the key was already down
  kKeyUp = 0x8000,       // the key is being released
};

// Mouse key flags (the state of buttons and modifier keys during a mouse event).
enum : unsigned {
  kMkLButton = 0x1,
  kMkRButton = 0x2,
  kMkShift = 0x4,
  kMkControl = 0x8,
  kMkMButton = 0x10,
};

// The virtual key of an X keysym (0 when it has none). Letters map to their capital's code whatever the
// case; keypad keysyms follow the state of Num Lock as the keysym already does.
int keysymToVirtualKey(unsigned long keysym);
// True for the keys Windows marks as extended (arrows, the navigation block, right Ctrl/Alt, keypad Enter, /).
bool isExtendedKeysym(unsigned long keysym);

}  // namespace px::platform
