// The program's data-table window: a table of the general kind with its own
// menus ("&File" for its property file, "&Data" for its commands), captioned
// by its file name ("[Untitled n]" until it has one), reached from the main
// window's View > "Data &Table" and placed in the workspace below it.
#pragma once

#include <string>

#include "lforms/BaseDataC.h"

class QMenuBar;

class TDataTableForm : public TBaseDataChild {
  Q_OBJECT
public:
  explicit TDataTableForm(QWidget* parent = nullptr);
  ~TDataTableForm() override;

  // The caption becomes the file's name without its folder.
  void SetFileName(const std::string& name) override;
  const std::string& FileName() const { return m_fileName; }

  // Reads a table file into this window; a file that cannot be read raises
  // before anything changes.
  void LoadFromFile(const std::string& fileName);
  // Writes through the backup stream (the old file becomes its ".bak").
  void SaveToFile(const std::string& fileName);

  // The menu commands.
  void OpenItemClick();
  void SaveItemClick();
  void SaveAsItemClick();
  // Any file the loader registry reads, into this table (further traces
  // into new tables); a file no loader reads raises.
  void ImportDataItemClick();
  TBaseDataChild* MakeAnother() override;

  static constexpr const char* Filter = "Data Table (*.dtb)|*.dtb";

  QMenuBar* MenuBar;
  QAction* OpenItem;
  QAction* SaveItem;
  QAction* SaveAsItem;
  QAction* MergeFileItem;
  QAction* ImportDataItem;
  QAction* CloseItem;
  QAction* SwapColumnsItem;
  QAction* SortAllItem;
  QAction* SortItem;
  QAction* SetColumnItem;
  QAction* FindDuplicateItem;
  QAction* RemoveDuplicatesItem;
  QAction* FitItem;
  QAction* TransformItem;
  QAction* StyleItem;

private:
  std::string m_fileName;
};

namespace DataTable {
// A new table "[Untitled n]", shown in the workspace below the main window.
TDataTableForm* NewTable();
// A table read from a file, shown; a file that does not read raises and
// leaves no window.
TDataTableForm* OpenTable(const std::string& fileName);
// The caption the next new table gets; tests start counting again.
void ResetUntitledCount();
// Registers View > "Data &Table" with the main window's menus, and the
// opening of table files from its recent files.
void Install();
} // namespace DataTable
