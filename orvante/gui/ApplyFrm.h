// The one question for commands that act on a second overlay: a list of the
// suitable overlays of the project's collection, with an optional check box
// and an optional text value. Made and freed for each question.
#pragma once

#include <string>
#include <vector>

#include "orvante/node/MNode.h"
#include "orvante/spectrum/OverlayChoice.h"
#include "wutils/gui/HelpForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TApplyForm : public THelpForm {
  Q_OBJECT
public:
  explicit TApplyForm(QWidget* parent = nullptr);

  QLabel* Label1;
  QComboBox* OverlayComboBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QCheckBox* CheckBox;
  QLabel* ValueLabel;
  QLineEdit* ValueText;

  void StuffComboBox(TMNode* parent, TMNodeClass cls, bool allOption, const TMNode* exclude,
                     bool lineListsOnly);
  // The node of the selected entry.
  TMNode* Selected() const;

private:
  std::vector<ApplyFrm::TOverlayChoice> m_choices;
};

namespace ApplyFrm {
// The chosen overlay, the collection itself for "All", or nullptr when the
// user cancels (checked and value are then left as they were). Raises
// EReportException "No suitable overlays" before any window is made when
// there is nothing to offer. An empty check caption hides the box (checked
// is then not touched), an empty value caption the value field.
TMNode* PromptForOverlay(QWidget* owner, const std::string& caption, bool& checked,
                         const std::string& checkCaption, bool allOption, std::string& value,
                         const std::string& valueCaption, TMNodeClass cls, const TMNode* exclude,
                         bool lineListsOnly);
} // namespace ApplyFrm
