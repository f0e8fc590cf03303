/*
 * Asks the user to pick one name from each of two lists, and offers that dialog to the rename code
 * through the TRenameChooser interface. InstallChooser registers a single static chooser. Each
 * Choose call then builds a new form, fills it from two TRenameSide records, runs it modally and,
 * only on OK, writes the picked indexes back into them.
 */
#include "orvante/gui/RenForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "wutils/gui/WCompat.h"

TRenameForm::TRenameForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("RenameForm"));
  setWindowTitle(QStringLiteral("Rename"));
  auto list = [this](const char* name, const char* hint) {
    auto* c = new QComboBox(this);
    c->setObjectName(QLatin1String(name));
    c->setToolTip(QLatin1String(hint));
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Keeps a usable width when the candidates are short or the list is empty.
    c->setMinimumContentsLength(16);
    return c;
  };
  Label1 = new QLabel(QStringLiteral("&Bra"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  BraComboBox = list("BraComboBox", "Set left hand object");
  // The buddy makes the label's Alt+B shortcut move the focus to this list.
  Label1->setBuddy(BraComboBox);
  Label2 = new QLabel(QStringLiteral("&Ket"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  KetComboBox = list("KetComboBox", "Set right hand object");
  Label2->setBuddy(KetComboBox);

  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  OKButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(BraComboBox, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(KetComboBox, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void TRenameForm::Fill(const std::string& caption, const RenForm::TRenameSide& bra,
                       const RenForm::TRenameSide& ket) {
  setWindowTitle(QString::fromStdString(caption));
  // Items keep the order of Candidates, so a list index is also a candidate index, as Read relies
  // on. With candidates A, B, C and Selected 1 the list shows B; picking C makes Read return 2.
  for (auto [combo, side] : {std::pair{BraComboBox, &bra}, std::pair{KetComboBox, &ket}}) {
    combo->clear();
    for (const std::string& c : side->Candidates)
      combo->addItem(QString::fromStdString(c));
    // Must follow the adding of items, as an index not yet in the list would select nothing.
    combo->setCurrentIndex(side->Selected);
  }
}

// An index is -1 when nothing is selected, as in an empty list.
void TRenameForm::Read(RenForm::TRenameSide& bra, RenForm::TRenameSide& ket) const {
  bra.Selected = BraComboBox->currentIndex();
  ket.Selected = KetComboBox->currentIndex();
}

namespace {

class TDialogChooser : public RenForm::TRenameChooser {
public:
  bool Choose(const std::string& caption, RenForm::TRenameSide& bra,
              RenForm::TRenameSide& ket) override {
    // Null while no window of the program is active; the main form then owns the dialog.
    QWidget* owner = QApplication::activeWindow();
    if (!owner) owner = WCompat::MainForm();
    TRenameForm form(owner);
    form.Fill(caption, bra, ket);
    // Cancelling returns before Read, so both sides keep their old selection.
    if (form.exec() != QDialog::Accepted) return false;
    form.Read(bra, ket);
    return true;
  }
};

// Static, so the pointer registered by InstallChooser stays valid after that call.
TDialogChooser g_chooser;

} // namespace

namespace RenFrm {

void InstallChooser() {
  RenForm::SetRenameChooser(&g_chooser);
}

void UninstallChooser() {
  RenForm::SetRenameChooser(nullptr);
}

} // namespace RenFrm
