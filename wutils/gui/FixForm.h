// The base of the program's windows: the application-wide text size
// (ApplicationScale) applied when a form is first shown and to every visible
// form when it changes, icons resampled from an unscaled copy whenever a
// form is rescaled, and the window-manager modes (every window on the task
// bar; children on top of the main window) applied to all secondary forms
// at the next idle update after a change is asked for.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QFont>

class QMenu;
class QTimer;

// The text size of one top-level window: its fonts scaled from the font it
// was designed with and its icons resampled, kept for the forms and for
// the main window, which is no dialog. Owned by the window.
class TFormScaler : public QObject {
public:
  explicit TFormScaler(QWidget* form);
  // The scaler a window owns, or nullptr.
  static TFormScaler* Of(const QWidget* form);
  // The resolution the window is scaled for (the screen's times the text size).
  int32_t PixelsPerInch() const { return m_pixelsPerInch; }
  void SetPixelsPerInch(int32_t ppi) { m_pixelsPerInch = ppi; }
  int32_t CurrentPPIScreen() const;
  // The resolution the current text size asks for.
  int32_t TargetPixelsPerInch() const;
  // Rescales fonts and icons by m/d; icons first when shrinking, after when
  // growing.
  void ChangeScale(int32_t m, int32_t d);
  // Brings the window to the current text size (when shown, or when the
  // size changes while it is visible).
  void CatchUp();

private:
  QWidget* m_form;
  // The font the window was designed with, at 96 pixels per inch.
  QFont m_designFont;
  int32_t m_pixelsPerInch = 96;
};

class TFixForm : public QDialog {
  Q_OBJECT
public:
  explicit TFixForm(QWidget* parent = nullptr);
  ~TFixForm() override;

  // Whether the window-manager modes apply to this form: not to one made
  // while a modal dialog was up.
  bool FixThisForm() const { return m_fixThisForm; }
  // The resolution the form is scaled for (the screen's times the text size).
  int32_t PixelsPerInch() const { return m_scaler->PixelsPerInch(); }
  void SetPixelsPerInch(int32_t ppi) { m_scaler->SetPixelsPerInch(ppi); }
  int32_t GetCurrentPPIScreen() const { return m_scaler->CurrentPPIScreen(); }

  // Appends a shortcut's text to the caption of a menu item.
  static void AddShortcut(QAction* item, const QString& text);

  // Rescales fonts and icons by m/d; icons first when shrinking, after when
  // growing.
  virtual void ChangeScale(int32_t m, int32_t d);
  // Applies the window-manager modes to this form.
  virtual void ApplyFix();
  // The idle-time update: run by the form's own zero timer once the events
  // queued before it are handled; FixForm::IdleUpdate runs it on every form.
  virtual void UpdateActions();
  // Asks for the idle-time update; requests before it runs make one update.
  void RequestUpdateActions();
  bool UpdateActionsPending() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  TFormScaler* m_scaler;
  QTimer* m_idleTimer = nullptr;
  bool m_fixThisForm = false;
};

namespace FixForm {
// Text-size percentage of every form (100 at start).
int32_t ApplicationScale();
// Rescales every visible form (and the main window) now; hidden ones catch
// up when shown.
void ChangeApplicationScale(int32_t scale);

bool FixAllForms();
void SetFixAllForms(bool value);
// The applied modes.
bool GetAllOnTaskBarMode();
bool GetChildrenOnTop();
// Asks for a mode; it is applied at the next idle update.
void SetAllOnTaskBarMode(bool value);
// Ignored on this desktop: the mode stays off.
void SetChildrenOnTop(bool value);
// Applies the modes to every form.
void ApplyChange();
// Runs every form's UpdateActions now (which applies a pending mode
// change), without waiting for their timers.
void IdleUpdate();
// Asks every form for its idle-time update.
void RequestIdleUpdate();
} // namespace FixForm

namespace ScaleImages {
// Resamples every icon owned by the object, through its children, by m/d,
// always from the unscaled copy kept of each: a return to the first size
// gives back the unscaled icons exactly.
void ScaleImagesSize(QObject* component, int32_t m, int32_t d);
// Whether the scaler exists, and how many unscaled copies it keeps.
bool ScalerExists();
int32_t CopyCount();
// Frees the scaler and its copies (the application object does at exit).
void FreeScaler();
} // namespace ScaleImages
