/*
 * Offers three spline modes, turns the chosen one into function text and has the fit core run it.
 * Changes to the controls pass through EveryPointRadioItemClick, which refits only while the
 * update box is checked, whereas OK refits regardless of that box and closes on success. While
 * m_loading is set the handlers do nothing, and after Detach the core pointer is null and
 * UpdateExpr returns at once.
 */
#include "lforms/SplineOpt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "lutils/SplineExpr.h"
#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

TSplineDlg::TSplineDlg(TNLFitCore& Core, QWidget* parent) : THelpForm(parent), m_core(&Core) {
  setObjectName(QStringLiteral("SplineDlg"));
  setWindowTitle(QStringLiteral("Spline Fit Options"));
  setWindowFlag(Qt::Window);
  GroupBox = new QGroupBox(QStringLiteral("Spline Type"), this);
  EveryPointRadioItem = new QRadioButton(QStringLiteral("Through &Every Point"), GroupBox);
  EveryPointRadioItem->setObjectName(QStringLiteral("EveryPointRadioItem"));
  EveryPointRadioItem->setChecked(true);
  AvgErrorRadioButton = new QRadioButton(QStringLiteral("For &Average error of:"), GroupBox);
  AvgErrorRadioButton->setObjectName(QStringLiteral("AvgErrorRadioButton"));
  AvgErrorSpin = new TFixedSpin(GroupBox);
  AvgErrorSpin->setObjectName(QStringLiteral("AvgErrorSpin"));
  AvgErrorSpin->Increment = 1;
  AvgErrorSpin->SetPlaces(-1);
  AvgErrorSpin->SetValue(0.1);
  EquallySpacedRadioButton =
      new QRadioButton(QStringLiteral("Through equally spaced points:"), GroupBox);
  EquallySpacedRadioButton->setObjectName(QStringLiteral("EquallySpacedRadioButton"));
  nPointsSpin = new TSpinBox(GroupBox);
  nPointsSpin->setObjectName(QStringLiteral("nPointsSpin"));
  nPointsSpin->MinValue = 2;
  nPointsSpin->MaxValue = 10000;
  nPointsSpin->SetValue(3);
  nPointsSpin->setToolTip(QStringLiteral("Number of points to put spline through"));
  nPointsSpin->setStatusTip(nPointsSpin->toolTip());
  // The width is measured from a sample number in the current font plus 24 pixels, so both fields
  // get the same minimum and line up in the grid.
  const int spinWidth = fontMetrics().horizontalAdvance(QStringLiteral("0.0000000")) + 24;
  AvgErrorSpin->setMinimumWidth(spinWidth);
  nPointsSpin->setMinimumWidth(spinWidth);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setAutoDefault(false);
  UpdateNowCheckBox = new QCheckBox(QStringLiteral("&Update Immediately"), this);
  UpdateNowCheckBox->setObjectName(QStringLiteral("UpdateNowCheckBox"));

  auto* g = new QGridLayout(GroupBox);
  g->addWidget(EveryPointRadioItem, 0, 0, 1, 2);
  g->addWidget(AvgErrorRadioButton, 1, 0);
  g->addWidget(AvgErrorSpin, 1, 1);
  g->addWidget(EquallySpacedRadioButton, 2, 0);
  g->addWidget(nPointsSpin, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(UpdateNowCheckBox);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox);
  layout->addLayout(buttons);
  // The form is locked to its size hint, so the user cannot resize it and it follows its contents
  // instead.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The hook works out the new value itself: SpinScaleBy gets the count n, the factor 10 and the
  // last value, and its result replaces v.
  AvgErrorSpin->OnIncrement = [](TFixedSpin*, double& v, double last, int32_t n) {
    v = NewSpin::SpinScaleBy(n, 10.0, last);
  };
  // Editing the error selects its mode without a click on the radio button. setChecked does not
  // emit clicked, so the connection made further down stays silent and the handler has to be
  // called here.
  connect(AvgErrorSpin->Edit(), &QLineEdit::textChanged, this, [this] {
    if (m_loading) return;
    AvgErrorRadioButton->setChecked(true);
    EveryPointRadioItemClick();
  });
  // The same for the point count: typing 5 while "every point" is selected switches to equally
  // spaced points, then refits if the update box is checked.
  connect(nPointsSpin->Edit(), &QLineEdit::textChanged, this, [this] {
    if (m_loading) return;
    EquallySpacedRadioButton->setChecked(true);
    EveryPointRadioItemClick();
  });
  // The update box is in this list too, so ticking it refits at once with the current choice.
  // Unticking it also calls the handler, which then sees the cleared box and returns.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           EveryPointRadioItem, AvgErrorRadioButton, EquallySpacedRadioButton, UpdateNowCheckBox})
    connect(b, &QAbstractButton::clicked, this, [this] { EveryPointRadioItemClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, &QWidget::close);
  // Stays last: m_loading starts as true, and up to this line a text change must not count as an
  // edit by the user, since it would switch the mode.
  m_loading = false;
}

std::string TSplineDlg::FunctionText() const {
  using M = SplineExpr::TSplineMode;
  // The three radio buttons exclude each other, so "every point" is what remains when neither of
  // the other two is checked.
  const M mode = AvgErrorRadioButton->isChecked()        ? M::AverageError
                 : EquallySpacedRadioButton->isChecked() ? M::EquallySpaced
                                                         : M::EveryPoint;
  // The numbers as plain text: the field may show 0.1 as ".1" to fit.
  return SplineExpr::SplineFunctionText(mode, FloatToStr(AvgErrorSpin->CurrentValue()),
                                        IntToStr(nPointsSpin->CurrentValue()));
}

void TSplineDlg::UpdateExpr() {
  // Null after Detach. OK pressed then writes nothing and raises no error from here.
  if (!m_core) return;
  // The text has to be set before the fit is run, or the cycle would use the previous function.
  m_core->SetFunctionText(FunctionText());
  m_core->FitOnceClick();
}

void TSplineDlg::EveryPointRadioItemClick() {
  if (m_loading || !UpdateNowCheckBox->isChecked()) return;
  // The result of Run is not used here: the form stays open whether or not the refit succeeds.
  GuiCommand::Run([this] { UpdateExpr(); });
}

void TSplineDlg::OKButtonClick() {
  // When the update fails the form stays open, so the choice can be corrected and tried again.
  if (GuiCommand::Run([this] { UpdateExpr(); })) close();
}
