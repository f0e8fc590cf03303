/*
 * Edits the options record that a TNLFitCore hands out through MakeAdv, with no OK step: each
 * change of a spin's text or of a check box runs StoreToCore, which writes all six options back.
 * LoadFromCore goes the other way and also fills the grid of singular values; m_loading keeps the
 * two from feeding each other. Hiding the window stores once more before it calls UnloadAdvDlg.
 * After Detach the core pointer is null, and loading, storing, showing and hiding leave the fit
 * alone.
 */
#include "lforms/AdvOpt.h"

#include <cmath>

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace AdvOpt {

// Scaling can never leave 0, so a step from there goes to a small start value, whatever the count
// or direction of the steps.
double IncrementStep(double value, int32_t steps, double maxValue) {
  if (value == 0) return maxValue * 1e-5;
  return NewSpin::SpinScaleBy(steps, 2.0, value);
}

// From 0.25, three single steps up give 0.5, 1 and 2, which is exactly the maximum the dialog sets
// for this box.
double ScaleChangesStep(double value, int32_t steps) {
  if (value == 0) return 0.25;
  return NewSpin::SpinScaleBy(steps, 2.0, value);
}

} // namespace AdvOpt

namespace {

void SetLongHint(QWidget* w, const char* hint) {
  // "|Long": no short part; the long hint goes to the tool tip and status.
  const QString h = QString::fromUtf8(hint);
  // A hint reads "short|long". Without a bar the whole text serves as both tool tip and status
  // tip.
  const int bar = h.indexOf(QLatin1Char('|'));
  const QString longHint = bar < 0 ? h : h.mid(bar + 1);
  const QString shortHint = bar < 0 ? h : h.left(bar);
  w->setToolTip(shortHint.isEmpty() ? longHint : shortHint);
  w->setStatusTip(longHint);
}

TFixedSpin* MakeSpin(QWidget* parent, const char* name, double maxValue) {
  auto* s = new TFixedSpin(parent);
  s->setObjectName(QString::fromUtf8(name));
  s->MinValue = 0;
  s->MaxValue = maxValue;
  s->Increment = 1;
  s->SetPlaces(-1);
  return s;
}

} // namespace

TAdvDlg::TAdvDlg(TNLFitCore& Core, QWidget* parent) : THelpForm(parent), m_core(&Core) {
  setObjectName(QStringLiteral("AdvDlg"));
  setWindowTitle(QStringLiteral("Advanced Fit Options"));
  setWindowFlag(Qt::Window);
  Bevel = new QFrame(this);
  Bevel->setFrameShape(QFrame::HLine);
  Label1 = new QLabel(QStringLiteral("&Increment"), this);
  Increment = MakeSpin(this, "Increment", 1.0);
  SetLongHint(Increment, "|Fractional change made in variables to estimate derivatives");
  Label2 = new QLabel(QStringLiteral("S&cale Changes By"), this);
  ScaleChanges = MakeSpin(this, "ScaleChanges", 2.0);
  SetLongHint(ScaleChanges, "|Scale calculated changes in variables by");
  Label3 = new QLabel(QStringLiteral("Discard &ratio"), this);
  SVDThresh = MakeSpin(this, "SVDThresh", 0.001);
  SetLongHint(SVDThresh, "|Singular values less than this fraction of largest are discarded");
  // The buddy is the edit inside the spin, so the label's shortcut key puts the focus where the
  // user types.
  Label1->setBuddy(Increment->Edit());
  Label2->setBuddy(ScaleChanges->Edit());
  Label3->setBuddy(SVDThresh->Edit());
  UseStdDev = new QCheckBox(QStringLiteral("&Use Std Dev"), this);
  UseStdDev->setObjectName(QStringLiteral("UseStdDev"));
  LinearFit = new QCheckBox(QStringLiteral("&Linear"), this);
  LinearFit->setObjectName(QStringLiteral("LinearFit"));
  SetLongHint(LinearFit, "Function is exactly Sum(parameter*function)");
  UseSVD = new QCheckBox(QStringLiteral("Singular &Value Decomposition"), this);
  UseSVD->setObjectName(QStringLiteral("UseSVD"));
  SVDMat = new TNumberGrid(this);
  SVDMat->setObjectName(QStringLiteral("SVDMat"));
  // Clears the editing bit alone and keeps the grid's other options; the singular values are for
  // display.
  SVDMat->SetOptions(SVDMat->Options() & ~uint32_t(goEditing));
  SVDMat->SetRowCount(2);
  SVDMat->SetColCount(2);
  SVDMat->SetTitle(1, " ");

  const int spinWidth = fontMetrics().horizontalAdvance(QStringLiteral("0.000000000")) + 24;
  for (TFixedSpin* s : {Increment, ScaleChanges, SVDThresh})
    s->setMinimumWidth(spinWidth);
  auto* options = new QGridLayout;
  options->addWidget(Label1, 0, 0);
  options->addWidget(Increment, 0, 1);
  options->addWidget(UseStdDev, 0, 2);
  options->addWidget(Label2, 1, 0);
  options->addWidget(ScaleChanges, 1, 1);
  options->addWidget(LinearFit, 1, 2);
  options->addWidget(Label3, 2, 0);
  options->addWidget(SVDThresh, 2, 1);
  options->addWidget(UseSVD, 2, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(options);
  layout->addWidget(Bevel);
  layout->addWidget(SVDMat, 1);

  // A step past the limits is refused: the value stays where it was.
  auto within = [](TFixedSpin* s, double v, double last) {
    // The limits count only when the maximum lies above the minimum. With Increment at 0.6,
    // doubling gives 1.2, past the maximum of 1.0, so the box stays at 0.6 and is not moved to
    // 1.0.
    return s->MaxValue > s->MinValue && (v > s->MaxValue || v < s->MinValue) ? last : v;
  };
  Increment->OnIncrement = [within](TFixedSpin* s, double& v, double last, int32_t n) {
    v = within(s, AdvOpt::IncrementStep(last, n, s->MaxValue), last);
  };
  // The handler reads the maximum from the spin passed to it, so both boxes can share it: from 0
  // this one goes to 0.001 * 1e-5 = 1e-8.
  SVDThresh->OnIncrement = Increment->OnIncrement;
  ScaleChanges->OnIncrement = [within](TFixedSpin* s, double& v, double last, int32_t n) {
    v = within(s, AdvOpt::ScaleChangesStep(last, n), last);
  };
  for (TFixedSpin* s : {Increment, ScaleChanges, SVDThresh})
    connect(s->Edit(), &QLineEdit::textChanged, this, [this] { StoreToCore(); });
  for (QCheckBox* c : {UseStdDev, LinearFit, UseSVD})
    connect(c, &QCheckBox::toggled, this, [this] { StoreToCore(); });
  // Loading comes last because it needs every control to exist. The signals are connected by now,
  // so it relies on m_loading to hold back StoreToCore.
  LoadFromCore();
}

void TAdvDlg::LoadFromCore() {
  if (!m_core) return;
  TNLFitCore::TAdvOptions& a = m_core->MakeAdv();
  // The setters below fire the change signals. Without this flag, setting Increment would run
  // StoreToCore and write the old ScaleChanges over the record before it had been read.
  m_loading = true;
  Increment->SetValue(a.Increment);
  ScaleChanges->SetValue(a.ScaleChanges);
  SVDThresh->SetValue(a.SVDThresh);
  UseStdDev->setChecked(a.UseStdDev);
  LinearFit->setChecked(a.LinearFit);
  UseSVD->setChecked(a.UseSVD);
  SVDMat->BeginUpdate();
  if (a.SVDN <= 0) {
    SVDMat->SetRowCount(2);
    SVDMat->SetColCount(2);
    SVDMat->Blank();
  } else {
    const int32_t n = a.SVDN;
    // Row 0 holds the titles and column 0 the row labels. Each record row has n + 1 values, so n =
    // 3 gives 4 rows and 5 columns; the first value goes under the blank title and the other three
    // under SVDTitles.
    SVDMat->SetRowCount(n + 1);
    SVDMat->SetColCount(n + 2);
    SVDMat->SetTitle(1, " ");
    for (int32_t k = 1; k <= n; ++k)
      SVDMat->SetTitle(k + 1, a.SVDTitles[size_t(k - 1)]);
    for (int32_t i = 1; i <= n; ++i) {
      SVDMat->SetLbl(i, std::to_string(i));
      for (int32_t j = 0; j <= n; ++j) {
        const double v = a.SVDCells[size_t(i - 1)][size_t(j)];
        // A NaN entry is passed with the flag false, so the grid can tell it from a real number.
        SVDMat->SetCell(i, j + 1, v, !std::isnan(v));
      }
    }
  }
  SVDMat->EndUpdate();
  m_loading = false;
}

void TAdvDlg::StoreToCore() {
  if (m_loading || !m_core) return;
  TNLFitCore::TAdvOptions& a = m_core->MakeAdv();
  a.Increment = Increment->CurrentValue();
  a.ScaleChanges = ScaleChanges->CurrentValue();
  a.SVDThresh = SVDThresh->CurrentValue();
  a.UseStdDev = UseStdDev->isChecked();
  a.LinearFit = LinearFit->isChecked();
  a.UseSVD = UseSVD->isChecked();
}

void TAdvDlg::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  if (m_core) m_core->MakeAdv().Visible = true;
}

void TAdvDlg::hideEvent(QHideEvent* event) {
  THelpForm::hideEvent(event);
  // Reopening loads the options from the fitter: hand them over first, so
  // what was set here is what shows again.
  if (!m_core) return;
  StoreToCore();
  m_core->UnloadAdvDlg();
  // Adv is tested after UnloadAdvDlg has run, so a record that is gone by then is not touched.
  if (m_core->Adv) m_core->Adv->Visible = false;
}

void TAdvDlg::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
  SVDMat->AutoDefaultRowHeight();
}
