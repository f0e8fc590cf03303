#include "orvante/gui/GuiShell.h"

#include <QString>
#include <QWidget>

#include "orvante/gui/ChildForm.h"

void TGuiShell::SetCaption(const std::string& caption) {
  if (CaptionWindow) CaptionWindow->setWindowTitle(QString::fromStdString(caption));
}

void TGuiShell::Refresh() {
  TChildForm::RestuffMarked();
}
