/*
 * Fills a dialog with the graph's current pen widths and mark size, and writes them back only
 * after it has been accepted. Both public functions run the same path and differ in where the
 * focus starts: the constructor reads the styles, accept() checks the fields, and ApplyToGraph()
 * then stores them before the replot and the caller's callback. The form keeps a reference to the
 * graph, which must outlive it.
 */
#include "wutils/gui/WidthFrm.h"

#include <algorithm>
#include <cmath>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "wutils/gui/GraphB.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Wider than any pen a plot wants, small enough to keep a typo visible.
constexpr double kMaxWidth = 50;
constexpr double kMaxMarkSize = 20;

// One decimal place is enough to show each step of 0.5 exactly.
TFixedSpin* NewField(QWidget* parent, double Min, double Max, double Value) {
  auto* f = new TFixedSpin(parent);
  f->SetPlaces(1);
  f->Increment = 0.5;
  f->MinValue = Min;
  f->MaxValue = Max;
  f->SetValue(Value);
  f->SetExtraWidth(15);
  return f;
}

} // namespace

TWidthForm::TWidthForm(TGraphB& Graph, QWidget* parent) : THelpForm(parent), m_graph(Graph) {
  setWindowTitle(QStringLiteral("Line Widths"));
  setObjectName(QStringLiteral("WidthForm"));
  auto* top = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Widths in pixels at 96 per inch (0: the thinnest "
                                         "line);\nmark size: half-width in mm."),
                          this);
  top->addWidget(note);
  auto* form = new QFormLayout;
  top->addLayout(form);
  // A graph with one style still gets two fields, so GetLineStyles is asked for index 1 as well;
  // one with 40 styles gets 16.
  const int pens = std::clamp(Graph.LineStyleCount(), 2, MaxPens);
  for (int i = 0; i < pens; ++i) {
    TFixedSpin* f = NewField(this, 0, kMaxWidth, Graph.GetLineStyles(i).Width());
    f->setObjectName(QStringLiteral("PenWidth%1").arg(i));
    // Only single digits get an Alt key: in "Pen &10" the key would be 1, which already belongs to
    // pen 1.
    auto* label =
        new QLabel((i < 10 ? QStringLiteral("Pen &%1") : QStringLiteral("Pen %1")).arg(i), this);
    label->setBuddy(f->Edit());
    form->addRow(label, f);
    m_widths.push_back(f);
  }
  // Style 0 stands for all marks here. If their sizes differ, accepting the dialog levels them to
  // this field.
  m_markSize = NewField(this, 0.1, kMaxMarkSize, Graph.GetMarkStyle(0).Size());
  m_markSize->setObjectName(QStringLiteral("MarkSize"));
  auto* markLabel = new QLabel(QStringLiteral("&Mark Size"), this);
  markLabel->setBuddy(m_markSize->Edit());
  form->addRow(markLabel, m_markSize);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TWidthForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TWidthForm::reject);
  top->addWidget(buttons);
}

void TWidthForm::accept() {
  std::vector<TFixedSpin*> fields = m_widths;
  fields.push_back(m_markSize);
  // A true result from CheckCurrentValue counts as a fault, and so does a value that is not
  // finite. The first such field, pens before mark size, takes the focus, and returning without
  // the base accept() keeps the dialog open.
  for (TFixedSpin* f : fields)
    if (f->CheckCurrentValue(true, false) || !std::isfinite(f->CurrentValue())) {
      f->Edit()->setFocus();
      return;
    }
  THelpForm::accept();
}

// Pens beyond the fields shown keep their widths. Styles already equal to their field are not
// written.
bool TWidthForm::ApplyToGraph() {
  bool changed = false;
  for (int i = 0; i < PenCount(); ++i) {
    TLineStyle& s = m_graph.GetLineStyles(i);
    const double w = m_widths[size_t(i)]->ValueAB();
    if (s.Width() != w) {
      s.SetWidth(w);
      changed = true;
    }
  }
  // Narrowed once, so the comparison and the stored size use the same number.
  const auto size = float(m_markSize->ValueAB());
  // Every mark the graph draws takes the one size, those of the default
  // cycle not used yet too.
  for (int i = 0; i < std::max(m_graph.MarkStyleCount(), int(DefaultPenColour.size())); ++i) {
    TMarkStyle& s = m_graph.GetMarkStyle(i);
    if (s.Size() != size) {
      s.SetSize(size);
      changed = true;
    }
  }
  return changed;
}

namespace {

bool RunWidthForm(TGraphB& Graph, const std::function<void()>& Apply, bool AtMarkSize) {
  TWidthForm form(Graph, &Graph);
  if (AtMarkSize) {
    // With the old number selected, typing replaces it.
    form.MarkSize()->Edit()->setFocus();
    form.MarkSize()->Edit()->selectAll();
  }
  if (form.exec() != QDialog::Accepted) return false;
  // The result is not used: an accepted dialog replots and returns true even if no value changed.
  // Apply comes last, so it finds the new styles in place.
  form.ApplyToGraph();
  Graph.PlotChanged();
  if (Apply) Apply();
  return true;
}

} // namespace

bool WidthFrm::WidthDialog(TGraphB& Graph, std::function<void()> Apply) {
  return RunWidthForm(Graph, Apply, false);
}

bool WidthFrm::MarkSizeDialog(TGraphB& Graph, std::function<void()> Apply) {
  return RunWidthForm(Graph, Apply, true);
}
