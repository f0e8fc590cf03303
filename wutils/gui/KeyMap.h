// The one table between the toolkit's keys and the desktop-independent
// virtual key codes that macros record and actions name, and the modifier
// sets both ways. Control letters are taken from the key and its modifiers,
// never from the text the toolkit makes for them.
#pragma once

#include <cstdint>

#include <QKeySequence>
#include <Qt>

#include "wutils/gui/LogLines.h"

namespace KeyMap {
// 0 when the key has no code of its own.
uint16_t VirtualKey(int qtKey);
// 0 when the code names no key.
int QtKey(uint16_t vk);
TShiftState Shift(Qt::KeyboardModifiers m);
Qt::KeyboardModifiers Modifiers(TShiftState s);
QKeySequence Sequence(uint16_t vk, TShiftState s);
} // namespace KeyMap
