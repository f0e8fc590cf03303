#include "wutils/gui/AboutBox.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "wutils/gui/WCompat.h"

namespace {

// The design's font is 13 pixels from line to line; the box keeps its
// proportions in whatever font it gets.
constexpr double kDesignLineHeight = 13;

// The design, in its pixels: the box, the panel inside it, the button.
constexpr int kWidth = 389, kHeight = 252;
constexpr int kPanelLeft = 8, kPanelTop = 8, kPanelWidth = 373, kPanelHeight = 197;
constexpr int kIconLeft = 8, kIconTop = 8, kIconWidth = 65, kIconHeight = 57;
constexpr int kTextLeft = 88, kProductTop = 16, kDescriptionTop = 40;
constexpr int kDetailsLeft = 8, kDetailsTop = 72, kDetailsHeight = 113;
constexpr int kButtonWidth = 75, kButtonHeight = 27, kButtonGap = 8;

QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  // The record's texts are shown as they are: a "<" is no mark-up.
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QIcon ProgramIconOf() {
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
  if (QWidget* main = WCompat::MainForm()) {
    icon = main->windowIcon();
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon;
  }
  return {};
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : TFixForm(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  Panel = new QFrame(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ProgramIcon = new QLabel(Panel);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setAlignment(Qt::AlignCenter);
  ProductName = NewLabel(Panel, "ProductName");
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  Description = NewLabel(Panel, "Description");
  Description->setWordWrap(true);
  Details = NewLabel(Panel, "Details");
  Details->setWordWrap(true);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  resize(Px(kWidth), Px(kHeight));
  Panel->setGeometry(Px(kPanelLeft), Px(kPanelTop), Px(kPanelWidth), Px(kPanelHeight));
  ProgramIcon->setGeometry(Px(kIconLeft), Px(kIconTop), Px(kIconWidth), Px(kIconHeight));
  ProductName->move(Px(kTextLeft), Px(kProductTop));
  Description->move(Px(kTextLeft), Px(kDescriptionTop));
  Details->setGeometry(Px(kDetailsLeft), Px(kDetailsTop), Panel->width() - 2 * Px(kDetailsLeft),
                       Px(kDetailsHeight));
  OKButton->setGeometry(width() - Px(kButtonGap + kButtonWidth),
                        height() - Px(kButtonGap + kButtonHeight), Px(kButtonWidth),
                        Px(kButtonHeight));
}

int TAboutBox::Px(double design) const {
  const double scale = std::max(1.0, fontMetrics().height() / kDesignLineHeight);
  return int(std::lround(design * scale));
}

void TAboutBox::Fill(const ProjAbout::TAboutTexts& Texts) {
  ProductName->setText(QString::fromStdString(Texts.ProductName));
  ProductName->adjustSize();
  Description->setText(QString::fromStdString(Texts.Description));
  Details->setText(QString::fromStdString(Texts.Details));
  const QIcon icon = ProgramIconOf();
  if (!icon.isNull())
    ProgramIcon->setPixmap(icon.pixmap(QSize(AboutBox::IconSide, AboutBox::IconSide)));
}

void TAboutBox::FormShow() {
  // Laid out again at each showing (the text size may have changed since):
  // the size is free while the labels are measured.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Description->resize(Panel->width() - Description->x() - 6,
                      Description->heightForWidth(Panel->width() - Description->x() - 6));
  const int top =
      std::max(Description->geometry().bottom(), ProgramIcon->geometry().bottom()) + 1 + Px(5);
  // Its design height, or more when the text needs it: nothing is cut off.
  const int height = std::max(Details->height(), Details->heightForWidth(Details->width()));
  Details->setGeometry(Details->x(), top, Details->width(), height);
  const int grow = top + height + Px(8) - Panel->height();
  if (grow > 0) {
    Panel->resize(Panel->width(), Panel->height() + grow);
    OKButton->move(OKButton->x(), OKButton->y() + grow);
    resize(width(), this->height() + grow);
  }
  setFixedSize(size());
}

void TAboutBox::showEvent(QShowEvent* event) {
  // After the base has brought the fonts to the current text size.
  TFixForm::showEvent(event);
  FormShow();
}

namespace AboutBox {

void Execute(const TProject&, const ProjAbout::TAboutTexts& Texts) {
  auto box = std::make_unique<TAboutBox>(WCompat::MainForm());
  box->Fill(Texts);
  box->FormShow();
  if (const QScreen* screen = box->screen()) {
    const QRect area = screen->availableGeometry();
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
  }
  box->exec();
}

void Install() {
  ProjAbout::SetShower(&Execute);
}

} // namespace AboutBox
