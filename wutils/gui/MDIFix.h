// The Window menu's arrange commands for the table windows: cascade, stack
// (side by side), tile (one above another) and arrange icons (which has
// nothing to arrange: the emulation keeps no row of icons).
#pragma once

#include <cstdint>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace MDIFix {

int32_t MDIChildWidth(const QWidget* form);
int32_t MDIChildHeight(const QWidget* form);
// Arranges nothing; the number of rows of minimised windows, 0.
int32_t ArrangeMDIIcons(QWidget* form);
// Tiles the children in the workspace below the frame: vertical (Stack)
// side by side, else (Tile) one above another. Maximised children are
// restored first; minimised and hidden ones are left where they are.
void TileMDIWindows(bool vertical);
void CascadeMDIWindows();

// The four actions with their captions and hints, owned by owner.
QAction* NewCascadeAction(QObject* owner);
QAction* NewTileVerticalAction(QObject* owner);
QAction* NewTileHorizontalAction(QObject* owner);
QAction* NewArrangeAction(QObject* owner);
// Adds a separator and the four actions to a Window menu.
void AddArrangeActions(QMenu* menu);

} // namespace MDIFix
