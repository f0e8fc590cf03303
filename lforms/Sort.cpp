/*
 * Lays out the modal form that asks for a sort column and a direction. The column list starts
 * empty and the direction starts as ascending. OK and Cancel only end the dialog; the caller then
 * reads SortOn and Order, and the sorting itself is not done here.
 */
#include "lforms/Sort.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TSortDlg::TSortDlg(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("SortDlg"));
  setWindowTitle(QStringLiteral("Sort Data"));
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel(QStringLiteral("&Sort on:"), this);
  SortOn = new QComboBox(this);
  SortOn->setObjectName(QStringLiteral("SortOn"));
  Label1->setBuddy(SortOn);
  row->addWidget(Label1);
  row->addWidget(SortOn, 1);
  top->addLayout(row);
  OrderGroup = new QGroupBox(QStringLiteral("Order"), this);
  auto* order = new QHBoxLayout(OrderGroup);
  // Radio buttons with the same parent exclude each other, so checking one clears the other. That
  // is why Order can test Descending alone.
  Ascending = new QRadioButton(QStringLiteral("&Ascending"), OrderGroup);
  Descending = new QRadioButton(QStringLiteral("&Descending"), OrderGroup);
  Ascending->setChecked(true);
  order->addWidget(Ascending);
  order->addWidget(Descending);
  top->addWidget(OrderGroup);
  Label2 = new QLabel(QStringLiteral("You can also sort by double clicking on a column heading.\n"
                                     "To sort on more than one column simply sort on each column "
                                     "individually, most significant last"),
                      this);
  Label2->setWordWrap(true);
  // The stretch of 1 gives spare height to the help text, so the list and the order box stay
  // compact when the form grows.
  top->addWidget(Label2, 1);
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
  resize(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40, sizeHint().height());
}

int TSortDlg::Order() const {
  return Descending->isChecked() ? 1 : 0;
}

void TSortDlg::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
  // Fixing the width sets both the minimum and the maximum, so the layout keeps OK at this size; a
  // plain resize would be undone the next time the layout runs.
  OKBtn->setFixedWidth(CancelBtn->width());
}
