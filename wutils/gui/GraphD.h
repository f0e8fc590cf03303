// The plot control that windows place: the plot control base with the
// defaults of a plot window (cross cursor, bevelled border, white ground,
// recorded drawing, scroll bars only while zoomed).
#pragma once

#include "wutils/gui/GraphB.h"

class TGraphD : public TGraphB {
  Q_OBJECT
public:
  explicit TGraphD(QWidget* parent = nullptr);

  // Nothing to add yet to the base's picture and printing; windows that
  // need more override these.
  Q_INVOKABLE void CopyToClipboard() override { TGraphB::CopyToClipboard(); }
  Q_INVOKABLE bool CanPrint() const override { return TGraphB::CanPrint(); }
};
