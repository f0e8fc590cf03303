/*
 * Offers a modal choice of where a command applies, closes with a result code for the button
 * pressed, and keeps the number typed as the scale. A caller takes the shared window from
 * Instance, calls Setup, shows it, and then reads the result code and Scale. The buttons all close
 * through done, where the scale text is checked for every answer but Cancel, so a rejected text
 * leaves both the dialog and the stored scale as they were.
 */
#include "orvante/gui/FitControlFrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "utils/RunTime.h"

namespace {
const char* const ScalePrompt = "&Scale factor from standard deviation:";
}

TFitControlForm::TFitControlForm(QWidget* parent) : THelpForm(parent) {
  setObjectName(QStringLiteral("FitControlForm"));
  setWindowTitle(QStringLiteral("Fit Control"));
  setModal(true);

  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  PromptLabel = new QLabel(QString::fromUtf8(ScalePrompt), this);
  PromptLabel->setObjectName(QStringLiteral("PromptLabel"));
  CurrentButton = new QPushButton(QStringLiteral("&Current"), this);
  CurrentButton->setObjectName(QStringLiteral("CurrentButton"));
  CurrentButton->setDefault(true);
  BelowButton = new QPushButton(QStringLiteral("Current and &Below"), this);
  BelowButton->setObjectName(QStringLiteral("BelowButton"));
  GlobalButton = new QPushButton(QStringLiteral("Overlay"), this);
  GlobalButton->setObjectName(QStringLiteral("GlobalButton"));
  ScaleEdit = new QLineEdit(QStringLiteral("0.001"), this);
  ScaleEdit->setObjectName(QStringLiteral("ScaleEdit"));
  // The buddy gives the shortcut in the prompt its target: Alt+S moves the focus to ScaleEdit.
  PromptLabel->setBuddy(ScaleEdit);

  connect(CancelButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(CurrentButton, &QPushButton::clicked, this, [this] { done(mrCurrent); });
  connect(BelowButton, &QPushButton::clicked, this, [this] { done(mrBelow); });
  connect(GlobalButton, &QPushButton::clicked, this, [this] { done(mrGlobal); });

  auto* layout = new QGridLayout(this);
  auto* prompt = new QHBoxLayout;
  prompt->addWidget(PromptLabel);
  prompt->addWidget(ScaleEdit);
  prompt->addStretch(1);
  layout->addLayout(prompt, 0, 0, 1, 4);
  layout->addWidget(GlobalButton, 1, 0);
  layout->addWidget(BelowButton, 1, 1);
  layout->addWidget(CurrentButton, 1, 2);
  layout->addWidget(CancelButton, 1, 3);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void TFitControlForm::Setup(const TMNode* root, const TMNode* current, const std::string& prompt) {
  // Without a root the button is only disabled; its text stays as the last call left it.
  GlobalButton->setEnabled(root != nullptr);
  if (root != nullptr) {
    GlobalButton->setText(QString::fromStdString(root->DefaultClassName()));
  }
  ScaleEdit->setVisible(current == nullptr);
  if (current == nullptr) {
    PromptLabel->setText(QString::fromUtf8(ScalePrompt));
    setWindowTitle(QString::fromStdString(prompt));
  } else {
    PromptLabel->setText(QString::fromStdString(prompt));
    setWindowTitle(QStringLiteral("Fit Control"));
  }
}

// Setup swaps texts and shows or hides ScaleEdit, so the size that fitted the last showing may not
// fit this one.
void TFitControlForm::FormShow() {
  // The layout holds the buttons with equal margins all round.
  adjustSize();
}

void TFitControlForm::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  FormShow();
}

void TFitControlForm::done(int result) {
  // Cancel uses no scale: a bad text must not keep the user from leaving.
  if (result == mrCancel) {
    THelpForm::done(result);
    return;
  }
  QString text = ScaleEdit->text().trimmed();
  // An empty box counts as 0.001, which is written back so that the box agrees with the stored
  // scale.
  if (text.isEmpty()) {
    text = QStringLiteral("0.001");
    ScaleEdit->setText(text);
  }
  // Parsed into a local so that m_scale changes only for a good number: after an accepted 0.01,
  // typing "abc" or pressing Cancel leaves Scale() at 0.01.
  double scale = 0;
  if (!TryStrToFloat(text.toStdString(), scale)) {
    Global::ShowInfo("Bad number:" + text.toStdString());
    return;
  }
  m_scale = scale;
  THelpForm::done(result);
}

TFitControlForm* TFitControlForm::Instance() {
  // The QPointer turns null if the dialog is deleted elsewhere, and the next call then makes a new
  // one.
  static QPointer<TFitControlForm> instance;
  if (!instance) instance = new TFitControlForm(nullptr);
  return instance.data();
}
