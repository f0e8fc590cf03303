/*
 * Builds the font form and keeps its face list, size list, bold box and sample in step with one
 * font description, m_fixedFont. Control runs downwards: a new face rebuilds the sizes in
 * DoFaceChange, which ends in DoSizeChange, where size and bold are written to the font and the
 * sample is redrawn. The Check methods compare the widgets with the remembered row, size index and
 * bold state, so a signal that brings nothing new stops there. SetFixedFont has to come before
 * showing, since FormShow picks the preselected entries from the font.
 */
#include "wutils/gui/FixDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "utils/RunTime.h"

TFixedFontForm::TFixedFontForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("FixedFontForm"));
  setWindowTitle(QStringLiteral("Fixed Pitch Fonts"));
  Label1 = new QLabel(QStringLiteral("&Faces"), this);
  Faces = new QListWidget(this);
  Faces->setObjectName(QStringLiteral("Faces"));
  // Sorting moves rows as faces are added, so a row number holds good only once the list is
  // filled.
  Faces->setSortingEnabled(true);
  Faces->setUniformItemSizes(true);
  Label1->setBuddy(Faces);
  Label2 = new QLabel(QStringLiteral("&Sizes"), this);
  Sizes = new QComboBox(this);
  Sizes->setObjectName(QStringLiteral("Sizes"));
  Sizes->setEditable(false);
  Label2->setBuddy(Sizes);
  Bold = new QCheckBox(QStringLiteral("&Bold"), this);
  Bold->setObjectName(QStringLiteral("Bold"));
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  Label3 = new QLabel(QStringLiteral("Sample"), this);
  Sample = new QPlainTextEdit(this);
  Sample->setObjectName(QStringLiteral("Sample"));
  Sample->setReadOnly(true);
  Sample->setFocusPolicy(Qt::NoFocus);
  Sample->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto* side = new QVBoxLayout;
  side->addWidget(Label2);
  side->addWidget(Sizes);
  side->addWidget(Bold);
  side->addStretch(1);
  side->addWidget(BitBtn1);
  side->addWidget(BitBtn2);
  auto* top = new QHBoxLayout;
  auto* faces = new QVBoxLayout;
  faces->addWidget(Label1);
  faces->addWidget(Faces, 1);
  top->addLayout(faces, 1);
  top->addLayout(side);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addWidget(Label3);
  all->addWidget(Sample);
  // Sizes follow the form's font rather than fixed pixels: the sample is six text lines high.
  const QFontMetrics fm(font());
  Sample->setFixedHeight(fm.lineSpacing() * 6);
  resize(fm.averageCharWidth() * 64, fm.lineSpacing() * 24);

  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  // The signal arguments are dropped because the Check methods read the widgets themselves.
  connect(Faces, &QListWidget::currentRowChanged, this, [this](int) { CheckFaceChange(); });
  connect(Sizes, &QComboBox::currentIndexChanged, this, [this](int) { CheckSizeChange(); });
  connect(Bold, &QCheckBox::toggled, this, [this](bool) { CheckSizeChange(); });
}

TFixedFontForm::~TFixedFontForm() = default;

void TFixedFontForm::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  FormShow();
}

// The match is by substring and minds case: "DejaVu Sans Mono" passes through "Mono". Menlo and
// Monaco contain none of the marks, so they are compared by full name.
bool TFixedFontForm::NameQualifies(const QString& face) {
  if (face == QLatin1String("Menlo") || face == QLatin1String("Monaco")) return true;
  for (const char* mark : {"Mono", "Consol", "Courier", "Typewriter"})
    if (face.contains(QLatin1String(mark), Qt::CaseSensitive)) return true;
  return false;
}

void TFixedFontForm::FormShow() {
  // clear and setCurrentRow would otherwise signal a row change and run CheckFaceChange on a
  // half-built list. DoFaceChange is called directly at the end instead.
  const QSignalBlocker block(Faces);
  m_faceIndex = -1;
  Faces->clear();
  for (const QString& family : QFontDatabase::families()) {
    if (!NameQualifies(family)) continue;
    QFont f(family);
    const QFontMetrics fm(f);
    // A name alone proves nothing, so the face is measured too: in a proportional face "m" is
    // wider than "i" and the family is dropped.
    if (fm.size(0, QStringLiteral("m")) != fm.size(0, QStringLiteral("i"))) continue;
    if (Faces->findItems(family, Qt::MatchExactly).isEmpty()) Faces->addItem(family);
  }
  if (Faces->count() == 0) {
    // Nothing qualifies: offer the desktop's own fixed face.
    Faces->addItem(FixFnt::DefaultFixedFamily());
  }
  // Looked up after the list is complete, because later insertions could shift the row. The
  // fallback to row 0 relies on the list holding at least one face by now.
  const QString name = QString::fromStdString(m_fixedFont.Name());
  const QList<QListWidgetItem*> found = Faces->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) {
    m_faceIndex = 0;
    m_fixedFont.SetName(Faces->item(0)->text().toStdString());
  } else {
    m_faceIndex = Faces->row(found.first());
  }
  Faces->setCurrentRow(m_faceIndex);
  DoFaceChange();
}

void TFixedFontForm::DoFaceChange() {
  // The first item added to an empty combo box becomes current and signals. Unblocked, that would
  // run DoSizeChange with "8" and overwrite the font's height, which AddSize still has to compare
  // against.
  const QSignalBlocker block(Sizes);
  Sizes->clear();
  m_sizeIndex = -1;
  m_bestIndex = m_bestHeight = m_bestWidth = 0;
  AddStandardSizes();
  Sizes->setCurrentIndex(m_bestIndex);
  DoSizeChange();
}

void TFixedFontForm::AddStandardSizes() {
  for (int32_t s : StandardSizes)
    AddSize(s, 0);
}

// Adds a size and keeps track of the best match so far, the largest height not above the font's.
// For a height of 15 the candidates 8 to 14 each replace the one before and 16 is refused, leaving
// 14 at index 6. For a height below 8 nothing matches and index 0 stays selected.
void TFixedFontForm::AddSize(int32_t height, int32_t width) {
  const QString text = width == 0 ? QString::number(height)
                                  : QString::fromStdString(Format("%2d x %2d", width, height));
  if (Sizes->findText(text) < 0) Sizes->addItem(text);
  if (height <= m_fixedFont.HeightValue() &&
      (height > m_bestHeight || m_bestIndex == 0 ||
       (height == m_bestHeight && width <= m_fixedFont.WidthValue() && width > m_bestWidth))) {
    m_bestHeight = height;
    m_bestWidth = width;
    m_bestIndex = Sizes->count() - 1;
  }
}

void TFixedFontForm::DoSizeChange() {
  m_sizeIndex = Sizes->currentIndex();
  m_fixedFont.SetBold(Bold->isChecked());
  // The index is -1 when the combo box has no current entry, and then the font keeps its size.
  if (m_sizeIndex >= 0) m_fixedFont.SetSize(Sizes->currentText().toStdString());
  // Starting from the sample's own font keeps the attributes that CopyTo does not set.
  QFont f = Sample->font();
  m_fixedFont.CopyTo(f);
  Sample->setFont(f);
  Sample->setPlainText(QString::fromStdString(m_fixedFont.Name()) + QLatin1String(SampleText));
}

void TFixedFontForm::CheckSizeChange() {
  if (Sizes->currentIndex() >= 0 &&
      (Sizes->currentIndex() != m_sizeIndex || Bold->isChecked() != m_fixedFont.Bold()))
    DoSizeChange();
}

void TFixedFontForm::CheckFaceChange() {
  const int row = Faces->currentRow();
  // Row -1 means no current face, for which item(row) would give a null pointer.
  if (row == m_faceIndex || row < 0) return;
  m_faceIndex = row;
  // The name is set before DoFaceChange, which ends by drawing the sample from it.
  m_fixedFont.SetName(Faces->item(row)->text().toStdString());
  DoFaceChange();
}
