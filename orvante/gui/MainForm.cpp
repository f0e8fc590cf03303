#include "orvante/gui/MainForm.h"

#include <filesystem>
#include <system_error>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QShowEvent>
#include <QUrl>

#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FixForm.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/HelpForm.h"
#include "wutils/gui/WCompat.h"

TMainForm::TMainForm(TMainDocument& document, QWidget* parent)
    : QMainWindow(parent), m_document(document) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromStdString(document.Caption));
  setAcceptDrops(true);

  m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* exitItem = m_fileMenu->addAction(QStringLiteral("E&xit"));
  exitItem->setObjectName(QStringLiteral("ExitItem"));
  exitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exitItem, &QAction::triggered, this, [this] { close(); });

  m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* aboutItem = m_helpMenu->addAction(QStringLiteral("&About..."));
  aboutItem->setObjectName(QStringLiteral("AboutItem"));
  connect(aboutItem, &QAction::triggered, this, [this] { GuiCommand::Run([this] { About(); }); });

  WCompat::SetMainForm(this);
  WCompat::AdjustMainMenu(menuBar());
  new TSingleHTMLHelpDatabase("Orvante/", HelpFolder().toStdString(), this);
  // The forms' own behaviour, which a main window that is no dialog keeps
  // through the same helpers: text size, F1 help.
  new TFormScaler(this);
  new THelpBinding(this);

  // The plot area comes with the simulation display; until then the window
  // names the program and what it holds.
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("ProjectLabel"));
  label->setAlignment(Qt::AlignCenter);
  label->setText(QStringLiteral("ORVANTE\nDrop project, observation or spectrum files here."));
  setCentralWidget(label);
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 100, fm.height() * 30);
}

QString TMainForm::HelpFolder() {
  // Beside the program, or one level up (a build tree), else the relative
  // name made full.
  const QDir program(QCoreApplication::applicationDirPath());
  for (const QString& candidate : {QStringLiteral("Help"), QStringLiteral("../Help")})
    if (program.exists(candidate)) return QDir::cleanPath(program.absoluteFilePath(candidate));
  return QDir(QStringLiteral("Help")).absolutePath();
}

TMainForm::~TMainForm() {
  WCompat::UnregisterForm(this);
}

void TMainForm::About() {
  Prompts::Current().Inform(Global::VersionInfo());
}

void TMainForm::OpenFiles(const QStringList& files) {
  for (qsizetype i = 0; i < files.size(); ++i) {
    const std::string name = files[i].toStdString();
    GuiCommand::Run([&] {
      // Before the question about unsaved changes: a name that is not there
      // must not cost the project its changed mark.
      std::error_code error;
      if (!std::filesystem::exists(name, error)) throw EReportException(name + " does not exist");
      TMixture* m = m_document.Mixture();
      const TResonanceUnits units =
          m ? m->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
      Global::LoadGeneralFile(name, i > 0, false, units);
    });
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;
  TFormScaler::Of(this)->CatchUp();
  // Placed inside the work area once, as a help form is.
  if (!Positioned) HelpForm::ArrangeWindow(this, WCompat::ScreenAreaFor(this));
  Positioned = true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  bool ok = false;
  GuiCommand::Run([&] { ok = m_document.OKToChange(true, true); });
  if (ok)
    event->accept();
  else
    event->ignore();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  OpenFiles(files);
}
