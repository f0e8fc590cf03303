// The editable log: a log the user types into, with a blinking caret, the
// editing keys, the middle-button paste of the primary selection and the
// keystroke macros. The text logic is TEditOps (EditOps.h); this widget maps
// keys, mouse, scroll bars and caret drawing onto it.
#pragma once

#include <memory>

#include "wutils/gui/EditOps.h"
#include "wutils/gui/Log.h"

class QTimer;

class TEditLog : public TLog {
  Q_OBJECT
public:
  explicit TEditLog(QWidget* parent = nullptr);
  ~TEditLog() override;

  TEditOps& Ops() { return *m_ops; }
  bool LocalKeyMacro() const { return m_ops->LocalKeyMacro; }
  void SetLocalKeyMacro(bool on) { m_ops->LocalKeyMacro = on; }
  bool Recording() const { return m_ops->Recording(); }
  void SetRecording(bool on) { m_ops->SetRecording(on); }
  void Playback() { m_ops->Playback(); }
  std::function<void(TEditLog&, uint8_t)> OnPlayback;
  // Half the shown caret's width in pixels.
  int32_t CaretHalfWidth = 1;
  // The caret's height while it is shown (0 without the focus).
  int32_t CaretHeight() const { return m_caretHeight; }
  bool CaretShown() const { return m_caretOn && m_caretHeight > 0; }

  void BeginUpdate() override;
  void EndUpdate() override;
  bool KeyDown(uint16_t key, TShiftState shift) override;
  bool KeyPress(uint8_t ch) override;
  bool KeyPressText(const std::string& text) override;
  bool Search(const std::string& text, TFindOptions options) override;
  void ChangeCaretPos(int32_t x, int32_t y, bool extend) override;
  int32_t Replace(const std::string& findText, const std::string& replaceText,
                  TFindOptions options) {
    return m_ops->Replace(findText, replaceText, options);
  }
  void InsertString(const std::string& s) { m_ops->InsertString(s); }
  void SetSelText(const std::string& s) { m_ops->SetSelText(s); }
  void RemoveTabs() { m_ops->RemoveTabs(); }
  bool IncrementNumberAtCursor(int32_t delta) { return m_ops->IncrementNumberAtCursor(delta); }

  Q_INVOKABLE void CopyToClipboard() override { m_ops->CopyToClipboard(); }
  Q_INVOKABLE void ClearSelection() override { m_ops->ClearSelection(); }
  Q_INVOKABLE void PasteFromClipboard() override { m_ops->PasteFromClipboard(); }
  Q_INVOKABLE bool CanPasteFromClipboard() const override { return m_ops->CanPasteFromClipboard(); }
  Q_INVOKABLE void SelectAll() override { m_ops->SelectAll(); }
  Q_INVOKABLE void CutToClipboard() override { m_ops->CutToClipboard(); }

protected:
  void Paint(QPainter& painter, const QRect& updateRect) override;
  void ScrollBy(int DX, int DY) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool WantsShortcut(int qtKey, Qt::KeyboardModifiers m) const override;

private:
  QRect CaretRect() const;
  void UpdateCaretPos();

  std::unique_ptr<TEditOps> m_ops;
  QTimer* m_blink = nullptr;
  bool m_caretOn = false;
  int32_t m_caretHeight = 0;
  QRect m_caretDrawn;
};
