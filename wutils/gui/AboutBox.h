// The about box: the program's icon, product name, description with the
// version text, and the details (notices and the system description),
// shown modally by the version record's Execute once Install has run.
#pragma once

#include "wutils/ProjAbout.h"
#include "wutils/gui/FixForm.h"

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public TFixForm {
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Puts the record's texts and the program's icon into the box.
  void Fill(const ProjAbout::TAboutTexts& Texts);
  // Lays the labels out for their texts (run at each showing): the
  // description takes the panel's width, the details go below it and the
  // icon, and the box grows (never shrinks) to hold them.
  void FormShow();

  QFrame* Panel;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Description;
  QLabel* Details;
  QPushButton* OKButton;

protected:
  void showEvent(QShowEvent* event) override;

private:
  // Design pixels (at the design font) in this box's font.
  int Px(double design) const;
};

namespace AboutBox {
// The side of the square the icon is shown in, in design pixels.
constexpr int IconSide = 57;
// Shows the box modally for the texts; it is freed on every path.
void Execute(const TProject& Project, const ProjAbout::TAboutTexts& Texts);
// Makes the version record's Execute show this box.
void Install();
} // namespace AboutBox
