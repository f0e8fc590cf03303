/*
 * Lays out the modal form that asks for a row range, a formula and a target column, and hands out
 * one shared instance of it. The constructor leaves the column list empty and both row spins at 1,
 * so whoever shows the form sets these first. OK and Cancel only end the dialog; the answers are
 * then read from its public widgets.
 */
#include "lforms/SetColumn.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "wutils/gui/NewSpin.h"

TSetColumnDlg::TSetColumnDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("SetColumnDlg"));
  setWindowTitle(QStringLiteral("Set Entire Column"));
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Both row spins start with the range 1 to 1, so a caller has to raise MaxValue before a longer
  // column can be addressed.
  const auto spin = [this](const char* name) {
    auto* s = new TSpinBox(this);
    s->setObjectName(QString::fromUtf8(name));
    s->MinValue = 1;
    s->MaxValue = 1;
    s->SetValue(1);
    return s;
  };
  FirstLabel = new QLabel(QStringLiteral("&First Point"), this);
  First = spin("First");
  FirstLabel->setBuddy(First);
  LastLabel = new QLabel(QStringLiteral("&Last Point"), this);
  Last = spin("Last");
  LastLabel->setBuddy(Last);
  grid->addWidget(FirstLabel, 0, 0);
  grid->addWidget(First, 0, 1);
  grid->addWidget(LastLabel, 0, 2);
  grid->addWidget(Last, 0, 3);
  FormulaLabel = new QLabel(QStringLiteral("&Formula"), this);
  Formula = new QLineEdit(QStringLiteral("10*i"), this);
  Formula->setObjectName(QStringLiteral("Formula"));
  FormulaLabel->setBuddy(Formula);
  grid->addWidget(FormulaLabel, 1, 0);
  grid->addWidget(Formula, 1, 1, 1, 3);
  top->addLayout(grid);
  Instructions = new QLabel(QStringLiteral("Enter formula to set column to in terms of i (point "
                                           "number) and the other columns"),
                            this);
  Instructions->setWordWrap(true);
  top->addWidget(Instructions);
  auto* column = new QHBoxLayout;
  ColumnLabel = new QLabel(QStringLiteral("&Column to set:"), this);
  ColumnToSet = new QComboBox(this);
  ColumnToSet->setObjectName(QStringLiteral("ColumnToSet"));
  ColumnLabel->setBuddy(ColumnToSet);
  column->addWidget(ColumnLabel);
  column->addWidget(ColumnToSet, 1);
  top->addLayout(column);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);
  // The height comes from sizeHint, so this has to follow the filling of the layouts; earlier, the
  // hint would not count all the rows.
  resize(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48, sizeHint().height());
}

namespace SetColumn {

namespace {
// A QPointer turns null by itself when the dialog is destroyed, so the test in SetColumnDlg cannot
// find a stale address.
QPointer<TSetColumnDlg> g_dlg;
} // namespace

TSetColumnDlg* SetColumnDlg() {
  // Made without a parent, so no other window deletes it, and the same widgets with their last
  // contents come back on each later call.
  if (!g_dlg) g_dlg = new TSetColumnDlg;
  return g_dlg;
}

void FreeSetColumnDlg() {
  // Deleting null does nothing, so this may run before the first use or twice. The next
  // SetColumnDlg call then builds a new form, with the formula back at 10*i.
  delete g_dlg.data();
}

} // namespace SetColumn
