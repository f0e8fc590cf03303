/*
 * Asks for one formula per axis and checks them by parsing both with a temporary lexer. CheckClick
 * reports a bad formula by throwing; the Check button runs it and leaves the form open, while OK
 * accepts only if it passes. The accepted formulas stay as text in xFunction and yFunction.
 * Changing a variable name renews its label and the instructions.
 */
#include "lforms/Transfrm.h"

#include <memory>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "lforms/BaseDataC.h"
#include "utils/Expr.h"
#include "wutils/gui/GuiCommand.h"

// Without a parent the table itself becomes the parent. DataChild is a plain pointer and may be
// null, but a table that is given has to exist for as long as CheckClick can run.
TTransformationsDlg::TTransformationsDlg(TBaseDataChild* dataChild, QWidget* parent)
    : THelpForm(parent ? parent : dataChild), DataChild(dataChild) {
  setObjectName(QStringLiteral("TransformationsDlg"));
  setWindowTitle(QStringLiteral("Axis Transformations"));
  setModal(true);
  auto* top = new QVBoxLayout(this);
  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::StyledPanel);
  auto* inner = new QGridLayout(Bevel1);
  Instructions = new QLabel(Bevel1);
  Instructions->setWordWrap(true);
  inner->addWidget(Instructions, 0, 0, 1, 2);
  xLabel = new QLabel(QStringLiteral("&x"), Bevel1);
  xFunction = new QLineEdit(QStringLiteral("x"), Bevel1);
  xFunction->setObjectName(QStringLiteral("xFunction"));
  xLabel->setBuddy(xFunction);
  yLabel = new QLabel(QStringLiteral("&y"), Bevel1);
  yFunction = new QLineEdit(QStringLiteral("y"), Bevel1);
  yFunction->setObjectName(QStringLiteral("yFunction"));
  yLabel->setBuddy(yFunction);
  inner->addWidget(xLabel, 1, 0);
  inner->addWidget(xFunction, 1, 1);
  inner->addWidget(yLabel, 2, 0);
  inner->addWidget(yFunction, 2, 1);
  Label4 = new QLabel(
      QStringLiteral(
          "Valid Functions: sqrt ln log10 exp sin cos tan pi abs max min acos asin atan"),
      Bevel1);
  Label4->setWordWrap(true);
  inner->addWidget(Label4, 3, 0, 1, 2);
  top->addWidget(Bevel1, 1);
  auto* buttons = new QHBoxLayout;
  Check = new QPushButton(QStringLiteral("Chec&k"), this);
  NoneBtn = new QPushButton(QStringLiteral("&None"), this);
  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
  connect(Check, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { CheckClick(); }); });
  connect(NoneBtn, &QPushButton::clicked, this, [this] { NoneBtnClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  for (QPushButton* b : {Check, NoneBtn, OKBtn, CancelBtn})
    buttons->addWidget(b);
  top->addLayout(buttons);
  // The label was created empty. Its text has to be in place before the next line asks for the
  // size hint, or the height would not allow for it.
  ShowInstructions();
  resize(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60, sizeHint().height());
}

std::string TTransformationsDlg::InstructionsFor(const std::string& x, const std::string& y) {
  std::string s = "To transform one or both axes, enter the desired formulae in terms of % and ! "
                  "below. For example, to plot the natural log of ! against 1/% enter ln(!) in "
                  "the \"!\" box and 1/% in the \"%\" box";
  std::string out;
  for (char c : s)
    if (c == '%')
      out += x;
    else
      out += c;
  // The second pass runs over the result of the first. With the names t and v, "1/%" becomes "1/t"
  // and "ln(!)" becomes "ln(v)".
  std::string result;
  for (char c : out)
    if (c == '!')
      result += y;
    else
      result += c;
  return result;
}

void TTransformationsDlg::ShowInstructions() {
  Instructions->setText(QString::fromStdString(InstructionsFor(m_xVarName, m_yVarName)));
}

// Renames the axis in the label and the instructions but leaves the formula as it is. The new name
// gets into the field through NoneBtnClick, or through showEvent if the field is empty.
void TTransformationsDlg::SetXVarName(const std::string& name) {
  m_xVarName = name;
  xLabel->setText(QString::fromStdString(name));
  ShowInstructions();
}

void TTransformationsDlg::SetYVarName(const std::string& name) {
  m_yVarName = name;
  yLabel->setText(QString::fromStdString(name));
  ShowInstructions();
}

void TTransformationsDlg::CheckClick() {
  // The variables outlive the lexer that refers to them.
  TVariable row("i"), x(m_xVarName), y(m_yVarName);
  auto lex = std::make_unique<TLex>();
  lex->Options = TLexOptions{TLexOption::xGlobalFunctions};
  // With a table, the formulas may use its independent variables and its y variable, if it has
  // one. Without a table, only the two axis names and the row number i are added here.
  if (DataChild) {
    DataChild->GetDataSource()->AddIndependentVariables(*lex);
    if (TVariable* v = DataChild->YVar()) lex->AddVariable(v);
  } else {
    lex->AddVariable(&x);
    lex->AddVariable(&y);
  }
  lex->AddVariable(&row);
  // Declared after lex and so destroyed before it, which keeps the raw pointer passed here valid
  // for the whole life of expr.
  TExpr expr(lex.get(), false);
  // One expression parses both texts in turn and is dropped on return, as only the absence of an
  // error counts. A fault in the x formula throws first, so the y formula is not looked at until x
  // is right.
  expr.SetText(xFunction->text().toStdString());
  expr.SetText(yFunction->text().toStdString());
}

void TTransformationsDlg::OKBtnClick() {
  if (GuiCommand::Run([this] { CheckClick(); })) accept();
}

// A formula that is just the variable's own name leaves the axis unchanged, so with the names t
// and v the fields become "t" and "v". The form stays open.
void TTransformationsDlg::NoneBtnClick() {
  xFunction->setText(QString::fromStdString(m_xVarName));
  yFunction->setText(QString::fromStdString(m_yVarName));
}

void TTransformationsDlg::showEvent(QShowEvent* event) {
  // Only an empty field is filled in; a formula left from an earlier showing is kept. This runs
  // before the base handler, so the fields are complete by then.
  if (xFunction->text().isEmpty()) xFunction->setText(QString::fromStdString(m_xVarName));
  if (yFunction->text().isEmpty()) yFunction->setText(QString::fromStdString(m_yVarName));
  THelpForm::showEvent(event);
}

void TTransformationsDlg::resizeEvent(QResizeEvent* event) {
  THelpForm::resizeEvent(event);
  // Cancel is not in the list: its width is left to the layout and serves as the measure for the
  // other three.
  for (QPushButton* b : {OKBtn, NoneBtn, Check})
    b->setFixedWidth(CancelBtn->width());
}
