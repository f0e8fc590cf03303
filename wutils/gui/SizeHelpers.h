// Layout routines for resize and show handlers: status-bar panels sized to
// sample texts, the controls of a tool panel flowed into one or two rows,
// and one size for all push buttons of a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QStatusBar;
class QWidget;

namespace SizeHelpers {

// The controls of one panel in the order WrapPanel found them; a caller
// keeps one per panel between calls, so the order survives later moves.
using TControlArray = std::vector<QWidget*>;

// The panels of a status bar: its labels, in the order they were added.
std::vector<QWidget*> StatusPanels(QStatusBar* bar);
// The bar becomes the text height of "Wy" + 4 high; panel i becomes as wide
// as the wider of its text and samples[i], plus 7; with growOnly a panel
// never shrinks.
void AutoSizeStatusBar(QStatusBar* bar, const std::vector<std::string>& samples, bool growOnly);

// Lays the panel's controls out in rows (at most maxRows): a gap (negative:
// 3) between controls but none between adjacent buttons, a margin
// (negative: 2) around them; a label before a control that starts a new row
// goes with it. lastMinWidth above 0 stretches the last visible control to
// the right edge, never below that width. The panel's height follows.
void WrapPanel(QWidget* panel, TControlArray& controls, int32_t gap, int32_t margin,
               int32_t lastMinWidth, int32_t maxRows);

// Push buttons and tool (speed) buttons.
bool IsButton(const QWidget* control);
// Every push button of the form gets the largest width and height among them.
void ConstantSizeButtons(QWidget* form);

} // namespace SizeHelpers
