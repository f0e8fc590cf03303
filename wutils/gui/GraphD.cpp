/*
 * Gives a new plot its white, bevelled look and recorded drawing, then updates its scroll bars.
 */
#include "wutils/gui/GraphD.h"

TGraphD::TGraphD(QWidget* parent) : TGraphB(parent) {
  setCursor(Qt::CrossCursor);
  BevelOuter = TBevel::bvLowered;
  BevelWidth = 1;
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  RecordCalls = true;
  UpdateScrollBars();
}
