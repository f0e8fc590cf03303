/*
 * Translates keys and modifier sets between Qt and the virtual key codes, in both directions.
 * Letters are computed, other keys go through one table, and Sequence joins key and modifiers into
 * a shortcut. Nothing is kept between calls.
 */
#include "wutils/gui/KeyMap.h"

#include <iterator>

#include "wutils/gui/EditOps.h"

namespace KeyMap {

namespace {

struct TKeyRow {
  uint16_t vk;
  int qt;
};

// Searches take the first matching row, so order decides where a code repeats: VK::Tab gives back
// Qt::Key_Tab, not Key_Backtab, and VK::Return gives Key_Return, not Key_Enter. A new alias
// belongs below its main key.
constexpr TKeyRow kKeys[] = {
    {VK::Back, Qt::Key_Backspace}, {VK::Tab, Qt::Key_Tab},       {VK::Tab, Qt::Key_Backtab},
    {VK::Return, Qt::Key_Return},  {VK::Return, Qt::Key_Enter},  {VK::Prior, Qt::Key_PageUp},
    {VK::Next, Qt::Key_PageDown},  {VK::End, Qt::Key_End},       {VK::Home, Qt::Key_Home},
    {VK::Left, Qt::Key_Left},      {VK::Up, Qt::Key_Up},         {VK::Right, Qt::Key_Right},
    {VK::Down, Qt::Key_Down},      {VK::Insert, Qt::Key_Insert}, {VK::Delete, Qt::Key_Delete},
    {VK::F2, Qt::Key_F2},          {VK::F3, Qt::Key_F3},         {VK::F11, Qt::Key_F11},
    {VK::F12, Qt::Key_F12},
};

} // namespace

uint16_t VirtualKey(int qtKey) {
  // Works by offset: Qt::Key_C lies 2 past Key_A and gives 'C'.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return uint16_t('A' + (qtKey - Qt::Key_A));
  for (const TKeyRow& r : kKeys)
    if (r.qt == qtKey) return r.vk;
  return 0;
}

int QtKey(uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  for (const TKeyRow& r : kKeys)
    if (r.vk == vk) return r.qt;
  return 0;
}

TShiftState Shift(Qt::KeyboardModifiers m) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s.Include(TShiftKey::ssShift);
  if (m & Qt::AltModifier) s.Include(TShiftKey::ssAlt);
  if (m & Qt::ControlModifier) s.Include(TShiftKey::ssCtrl);
  if (m & Qt::MetaModifier) s.Include(TShiftKey::ssMeta);
  return s;
}

Qt::KeyboardModifiers Modifiers(TShiftState s) {
  Qt::KeyboardModifiers m;
  if (s.Contains(TShiftKey::ssShift)) m |= Qt::ShiftModifier;
  if (s.Contains(TShiftKey::ssAlt)) m |= Qt::AltModifier;
  if (s.Contains(TShiftKey::ssCtrl)) m |= Qt::ControlModifier;
  if (s.Contains(TShiftKey::ssMeta)) m |= Qt::MetaModifier;
  return m;
}

QKeySequence Sequence(uint16_t vk, TShiftState s) {
  const int k = QtKey(vk);
  // An unmapped code yields an empty sequence, not modifiers alone.
  if (k == 0) return {};
  return QKeySequence(QKeyCombination(Modifiers(s), Qt::Key(k)));
}

} // namespace KeyMap
