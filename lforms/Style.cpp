/*
 * Edits copies of a data table's line and mark styles, and passes the whole dialog to the table's
 * UnloadStyleOptions on Apply or OK. Two grid cells each hold a pen chooser and a mark chooser,
 * one of them hidden; DataAsLineClick swaps the data pair and carries the colour across. The
 * dialog is freed on closing, and its destructor clears the table's pointer to it.
 */
#include "lforms/Style.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lforms/BaseDataC.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/PenChoose.h"

TStyleDlg::TStyleDlg(TBaseDataChild* dataChild) : THelpForm(dataChild), DataChild(dataChild) {
  setObjectName(QStringLiteral("StyleDlg"));
  setWindowTitle(QStringLiteral("Style for Data Plot"));
  // Closing also deletes the dialog, so a pointer to it must not be kept past that point. The
  // destructor drops the one held by the table.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* top = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
  DataName = new QLineEdit(this);
  DataName->setObjectName(QStringLiteral("DataName"));
  nameLabel->setBuddy(DataName);
  nameRow->addWidget(nameLabel);
  nameRow->addWidget(DataName, 1);
  top->addLayout(nameRow);

  const TPenChooseItems all{TPenChooseItem::pcColour, TPenChooseItem::pcWidth,
                            TPenChooseItem::pcStyle};
  const TPenChooseItems marks{TPenChooseItem::pcColour, TPenChooseItem::pcSize,
                              TPenChooseItem::pcType};
  auto* grid = new QGridLayout;
  FittedPenChoose = new TPenChoose(this);
  FittedPenChoose->setTitle(QStringLiteral("Calculated Curve"));
  FittedPenChoose->SetVisibleItems(all);
  FittedPenChoose->SetEnabledItems(all);
  FittedPenChoose->SetLineStyle(FittedPen);
  FittedMarkChoose = new TMarkChoose(this);
  FittedMarkChoose->setTitle(QStringLiteral("Calculated Points"));
  FittedMarkChoose->SetVisibleItems(marks);
  FittedMarkChoose->SetEnabledItems(marks);
  FittedMarkChoose->SetMarkStyle(FittedMark);
  FittedMarkChoose->hide();
  DataMarkChoose = new TMarkChoose(this);
  DataMarkChoose->setTitle(QStringLiteral("Data Points"));
  DataMarkChoose->SetVisibleItems(marks);
  DataMarkChoose->SetEnabledItems(marks);
  DataMarkChoose->SetMarkStyle(DataMark);
  DataPenChoose = new TPenChoose(this);
  DataPenChoose->setTitle(QStringLiteral("Data Points"));
  DataPenChoose->SetVisibleItems(all);
  DataPenChoose->SetEnabledItems(all);
  DataPenChoose->SetLineStyle(DataPen);
  DataPenChoose->hide();
  // Each hidden chooser shares its cell with the one shown in its place.
  grid->addWidget(FittedPenChoose, 0, 0);
  grid->addWidget(FittedMarkChoose, 0, 0);
  grid->addWidget(DataMarkChoose, 0, 1);
  grid->addWidget(DataPenChoose, 0, 1);
  HideFitted = new QCheckBox(QStringLiteral("&Hide"), this);
  HideData = new QCheckBox(QStringLiteral("H&ide"), this);
  FittedColourAsData = new QCheckBox(QStringLiteral("Colour As Data"), this);
  FittedColourAsData->setToolTip(QStringLiteral("Use same colour for fitted line as data points"));
  FittedColourAsData->setChecked(true);
  DataAsLine = new QCheckBox(QStringLiteral("As Line"), this);
  DataAsLine->setToolTip(QStringLiteral("Toggle between line and points for data points"));
  grid->addWidget(HideFitted, 1, 0);
  grid->addWidget(FittedColourAsData, 2, 0);
  grid->addWidget(HideData, 1, 1);
  grid->addWidget(DataAsLine, 2, 1);
  top->addLayout(grid);
  // These listen to clicked, which setChecked does not emit. Code that sets either box itself must
  // call the matching method afterwards, or the choosers will not agree with the box.
  connect(FittedColourAsData, &QCheckBox::clicked, this, [this] { FittedColourAsDataClick(); });
  connect(DataAsLine, &QCheckBox::clicked, this, [this] { DataAsLineClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ApplyButton = new QPushButton(QStringLiteral("&Apply"), this);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  connect(ApplyButton, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { Apply(); }); });
  // Closes only when Apply went through; after a failure the form and the choices in it remain.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    if (GuiCommand::Run([this] { Apply(); })) close();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(ApplyButton);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);
  // The box was checked by code above, so its effect is run once by hand to disable the colour
  // item of the fitted pen.
  FittedColourAsDataClick();
}

TStyleDlg::~TStyleDlg() {
  // DataChild is null when the table is already being destroyed and deletes this dialog as its
  // child, so the table is not touched then. The comparison with this leaves the pointer alone if
  // it refers to a different dialog.
  if (DataChild && DataChild->StyleDialog == this) DataChild->StyleDialog = nullptr;
}

void TStyleDlg::FittedColourAsDataClick() {
  // Starting from the items now enabled changes the colour alone: width and style stay as they are
  // whichever way the box is switched.
  TPenChooseItems items = FittedPenChoose->EnabledItems();
  if (FittedColourAsData->isChecked())
    items.Exclude(TPenChooseItem::pcColour);
  else
    items.Include(TPenChooseItem::pcColour);
  FittedPenChoose->SetEnabledItems(items);
}

void TStyleDlg::DataAsLineClick() {
  if (DataAsLine->isChecked()) {
    // Returns when the line chooser is already in place, since a repeated call would overwrite the
    // pen's colour with the older one of the marks. isHidden reports the explicit hide state, so
    // the test also works before the dialog itself is shown.
    if (!DataPenChoose->isHidden()) return;
    DataMarkChoose->hide();
    // Takes over the place of the mark chooser directly, without waiting for the layout to run
    // again.
    DataPenChoose->setGeometry(DataMarkChoose->geometry());
    DataPenChoose->show();
    // Only the colour carries over: red marks give a red line, with the pen's own width and
    // pattern. If the line is then made blue, switching back gives blue marks of the former type
    // and size.
    DataPen.SetColour(DataMark.Colour());
    DataPenChoose->SetLineStyle(DataPen);
  } else {
    if (!DataMarkChoose->isHidden()) return;
    DataPenChoose->hide();
    DataMarkChoose->show();
    DataMark.SetColour(DataPen.Colour());
    DataMarkChoose->SetMarkStyle(DataMark);
  }
  // Puts both switches on top of the stacking order, so that the chooser just shown cannot cover
  // them.
  HideData->raise();
  DataAsLine->raise();
}

void TStyleDlg::Apply() {
  // The pointer is null once the table is gone, and the choices are then dropped.
  if (DataChild) DataChild->UnloadStyleOptions(*this);
}
