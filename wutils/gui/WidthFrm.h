// The line-width dialog of a plot control: the widths of its pens and the
// size of its marks, applied together when the user accepts.
#pragma once

#include <functional>
#include <vector>

#include "wutils/gui/HelpForm.h"

class TFixedSpin;
class TGraphB;

class TWidthForm : public THelpForm {
  Q_OBJECT
public:
  // Pens shown: those the graph's style table holds, at least two, at most
  // MaxPens.
  static constexpr int MaxPens = 16;
  explicit TWidthForm(TGraphB& Graph, QWidget* parent = nullptr);

  TFixedSpin* PenWidth(int I) const { return m_widths.at(size_t(I)); }
  int PenCount() const { return int(m_widths.size()); }
  TFixedSpin* MarkSize() const { return m_markSize; }

  // Writes the fields into the graph's styles; true when anything changed.
  bool ApplyToGraph();

public slots:
  // Stays open on a faulty field, showing why.
  void accept() override;

private:
  TGraphB& m_graph;
  std::vector<TFixedSpin*> m_widths;
  TFixedSpin* m_markSize;
};

namespace WidthFrm {
// Runs the dialog for the graph. Accepted: the pens' widths and every mark
// style's size take the fields, the graph replots once and Apply runs
// once; the result is true. Cancelled: nothing changes, false.
bool WidthDialog(TGraphB& Graph, std::function<void()> Apply = {});
// The same dialog entered at the mark size.
bool MarkSizeDialog(TGraphB& Graph, std::function<void()> Apply = {});
} // namespace WidthFrm
