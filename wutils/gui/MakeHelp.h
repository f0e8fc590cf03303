// A developer's aid for writing a window's help: the skeleton of its page
// (the window's picture with an image map whose areas link to one table row
// per control, each with the control's picture and hint) and one page per
// menu (a heading per item, its icon and hint). Every picture is the
// widget's own image; nothing is written outside the folder chosen for the
// page.
#pragma once

#include <memory>
#include <string>

#include <QImage>
#include <QPushButton>

class QAction;
class TFileStream;

// A tiny button that writes the skeleton of its window's help when clicked.
class TMakeHelpButton : public QPushButton {
  Q_OBJECT
public:
  explicit TMakeHelpButton(QWidget* parent = nullptr);
  // Hides itself, writes the help of its window, shows itself again.
  void Click();
};

namespace MakeHelp {

// A help page being written: open between FileHeader and FileFooter.
struct THelpPage {
  std::string FileName;
  std::unique_ptr<TFileStream> Stream;
  THelpPage();
  ~THelpPage();
  void WriteLn(const std::string& Line);
};

// The form's page, its picture, the controls' pictures, and the pages of
// every main and pop-up menu the form holds (each asked for on its own).
void MakeSkeletonHelp(QWidget* Form);
// Asks for a file and writes the page of one menu item's sub-items. Owner
// names the page when the item has no name or caption (the item's window
// when null).
void DumpMenu(QAction* Item, const QWidget* Owner = nullptr);
// Asks for the page file, proposing FileName + ".htm" in lower case; on
// acceptance Page is bound to the chosen file, FileName becomes its path
// and the result is true; on cancel nothing is written.
bool StartFile(THelpPage& Page, std::string& FileName);
// Creates (or empties) the page's file and writes its head.
void FileHeader(THelpPage& Page, const std::string& Title);
// Writes the page's end and closes it.
void FileFooter(THelpPage& Page);
// The control's picture: for a graph control the area inside its border and
// scroll bars. Pending events are handled first.
QImage BitmapOfControl(QWidget* Control);
// Stores the picture as PNG under FileName with its extension replaced by
// ".png"; a failure raises.
void DumpAsPNG(const QImage& Bitmap, const std::string& FileName);
void DumpControl(QWidget* Control, const std::string& FileName);
// Stores a picture of the page in the folder named as the page without its
// extension (made when missing), as the lower-case Name + ".png"; returns
// its path relative to the page.
std::string DumpAssociatedBitmap(const QImage& Bitmap, const std::string& HtmlFileName,
                                 const std::string& Name);
// S without its first "&".
std::string StripHotKey(const std::string& S);

} // namespace MakeHelp
