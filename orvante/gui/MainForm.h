// The desktop program's main window: the open project's caption, the File
// and Help menus, files dropped on it opened as the command line opens
// them, and the question before unsaved changes are lost.
#pragma once

#include <QMainWindow>
#include <QStringList>

class TMainDocument;
class QMenu;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(TMainDocument& document, QWidget* parent = nullptr);
  ~TMainForm() override;

  QMenu* FileMenu() const { return m_fileMenu; }
  QMenu* HelpMenu() const { return m_helpMenu; }
  // Opens the files as the command line's positional words: the first
  // replaces the project (after the question), the others are merged.
  void OpenFiles(const QStringList& files);
  // The folder of the help pages the help database opens.
  static QString HelpFolder();
  // Set once the window has been placed in the work area (first showing).
  bool Positioned = false;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void About();
  TMainDocument& m_document;
  QMenu* m_fileMenu = nullptr;
  QMenu* m_helpMenu = nullptr;
};
