/*
 * Runs fits from the log window and keeps its controls in step with the fit dispatcher and the
 * open mixture. The fit commands end in DoFit, which passes the file name, step and cycle count to
 * the dispatcher that LogUnit::Dispatcher returns. Edits in the controls are written out by their
 * change handlers, while UpdateActions, SelectPrintLevel and ShowObsFileName bring in values
 * changed elsewhere. The flag m_filling marks such filling of the file name and output level, so
 * that it isn't taken for a user's edit. InstallConnectLog lets the command line open this window
 * and write to its lines.
 */
#include "orvante/gui/LogUnit.h"

#include <filesystem>
#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/app/CommandLine.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Log.h"
#include "wutils/gui/WCompat.h"

namespace {

// The shared window: null before MakeLogForm and again after the window is destroyed.
TLogForm* g_logForm = nullptr;

TMixture* CurrentMixture() {
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

const char* const ObsFilter = "Obs Files (*.lin; *.obs)|*.lin; *.obs|All Files (*.*)|*.*;*";
const char* const LogFilter = "Log files (*.log)|*.log|All files (*.*)|*.*;*";

} // namespace

TLogForm::TLogForm(QWidget* parent) : TSettingsForm(parent) {
  setObjectName(QStringLiteral("LogForm"));
  setWindowTitle(QStringLiteral("Log"));
  setWindowFlag(Qt::Window);
  setAcceptDrops(true);

  Log = new TLog(this);
  Log->setObjectName(QStringLiteral("Log"));
  // The log can grow to 700000 lines, so no undo record is kept for it. Its display is rate
  // limited, and UpdateActions shows what is still pending.
  Log->SetRecordUndo(false);
  Log->SetHideSelection(false);
  Log->RateLimit = true;
  Log->SetMaxLines(700000);

  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  auto* row = new QHBoxLayout(TopPanel);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);

  FitSpeed =
      Buttons::SpeedButton(TopPanel, "FitSpeed", QStringLiteral("Fit"), "Do fit of indicated type");
  // A right click emits no clicked signal on a tool button; eventFilter catches it to fit from the
  // clipboard.
  FitSpeed->installEventFilter(this);
  FitToolsButton =
      Buttons::SpeedButton(TopPanel, "FitToolsButton", QStringLiteral("\u25BE"), "Fit tools");
  FitPopupMenu = new QMenu(this);
  FitPopupMenu->setObjectName(QStringLiteral("FitPopupMenu"));
  // The hint is set twice because Qt shows the status tip and the tool tip in different places.
  auto item = [this](const char* name, const char* caption, const char* hint) {
    QAction* a = FitPopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(QLatin1String(hint));
    a->setToolTip(QLatin1String(hint));
    return a;
  };
  FitOnceItem = item("FitOnceItem", "Fit &Once", "Do one fit cycle");
  FitFiveTimesItem = item("FitFiveTimesItem", "Fit &Five Times", "Do five fit cycles");
  CheckDerivativesItem = item("CheckDerivativesItem", "&Check Derivatives...",
                              "Evaluate and display derivatives at two different step sizes");
  ShowResidualsItem =
      item("ShowResidualsItem", "Show &Residuals", "Standard fit cycle with no parameters floated");

  FitType = new QComboBox(TopPanel);
  FitType->setObjectName(QStringLiteral("FitType"));
  FitType->setToolTip(QStringLiteral("Select type of fit"));
  // The names go in unsorted because a list index is converted straight to a TFitEntry and back.
  for (std::string_view name : FitEntryNames)
    FitType->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())));
  FitType->setCurrentIndex(0);
  FitType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FitType->setMinimumContentsLength(9);

  // The buttons show the actions; the actions carry the glyphs and the hints.
  auto fitStep = [this](const char* name, const QString& glyph, const char* hint,
                        const char* buttonHint) {
    auto* a = new QAction(glyph, this);
    a->setObjectName(QLatin1String(name));
    a->setStatusTip(QLatin1String(hint));
    a->setToolTip(QLatin1String(buttonHint));
    return a;
  };
  UndoFitAction = fitStep("UndoFitAction", QStringLiteral("\u21B6"), "Undo Fit",
                          "Step constants back one fit cycle");
  RedoFitAction = fitStep("RedoFitAction", QStringLiteral("\u21B7"), "Redo Fit",
                          "Step constants forward one fit cycle");
  UndoFitButton =
      Buttons::SpeedButton(TopPanel, "UndoFitButton", {}, "Step constants back one fit cycle");
  // With a default action the button takes its text, tool tip and enabled state from the action,
  // so UpdateActions need only enable or disable the action.
  UndoFitButton->setDefaultAction(UndoFitAction);
  RedoFitButton =
      Buttons::SpeedButton(TopPanel, "RedoFitButton", {}, "Step constants forward one fit cycle");
  RedoFitButton->setDefaultAction(RedoFitAction);

  ObsFileName = new TCustomEditButton(TopPanel);
  ObsFileName->setObjectName(QStringLiteral("ObsFileName"));
  ObsFileName->setToolTip(QStringLiteral("Observations file for line position fit"));
  // Unnamed, so that the settings see the file-name edit once, as a whole.
  ObsFileName->Edit()->setObjectName(QString());
  ObsFileName->Edit()->setToolTip(QStringLiteral("Observations file for line position fit"));
  // The row fits under a narrow main window: the lists and the file name
  // give way first.
  ObsFileName->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 6);
  EditButton = Buttons::SpeedButton(TopPanel, "EditButton", QStringLiteral("&Edit"),
                                    "Open line position file for editing");
  // Its action comes with the companion editor.
  EditButton->setEnabled(false);
  ClearButton =
      Buttons::SpeedButton(TopPanel, "ClearButton", QStringLiteral("Clear"), "Clear log window");
  CopyButton =
      Buttons::SpeedButton(TopPanel, "CopyButton", QStringLiteral("Copy"), "Copy log to clipboard");
  SaveLogButton =
      Buttons::SpeedButton(TopPanel, "SaveLogButton", QStringLiteral("Save"), "Save log to file");
  OutputComboBox = new QComboBox(TopPanel);
  OutputComboBox->setObjectName(QStringLiteral("OutputComboBox"));
  OutputComboBox->setToolTip(QStringLiteral("Select output level"));
  OutputComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  OutputComboBox->setMinimumContentsLength(8);

  row->addWidget(FitSpeed);
  row->addWidget(FitToolsButton);
  row->addWidget(FitType);
  row->addWidget(UndoFitButton);
  row->addWidget(RedoFitButton);
  row->addWidget(ObsFileName, 1);
  row->addWidget(EditButton);
  row->addWidget(ClearButton);
  row->addWidget(CopyButton);
  row->addWidget(SaveLogButton);
  row->addWidget(OutputComboBox);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(TopPanel);
  all->addWidget(Log, 1);

  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 100, fm.lineSpacing() * 24);
  FitType->setFocus();

  connect(FitSpeed, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { FitSpeedClick(); }); });
  connect(FitToolsButton, &QToolButton::clicked, this,
          [this] { FitPopupMenu->popup(QCursor::pos()); });
  connect(FitOnceItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { FitOnceItemClick(); }); });
  connect(FitFiveTimesItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { FitFiveTimesItemClick(); }); });
  connect(CheckDerivativesItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { CheckDerivativesItemClick(); }); });
  connect(ShowResidualsItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { ShowResidualsItemClick(); }); });
  connect(ClearButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { ClearButtonClick(); }); });
  connect(CopyButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { CopyButtonClick(); }); });
  connect(SaveLogButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { SaveLogButtonClick(); }); });
  connect(UndoFitAction, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { UndoFitActionExecute(); }); });
  connect(RedoFitAction, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { RedoFitActionExecute(); }); });
  // EditObservations is an optional hook; the button stays disabled while it is empty, and the
  // test here covers a click before the next update.
  connect(EditButton, &QToolButton::clicked, this, [this] {
    GuiCommand::Run([this] {
      if (EditObservations) EditObservations(ObsFileName->Text().toStdString());
    });
  });
  // This fires for text set by code as well as typed text, so a name that is browsed for or
  // dropped reaches the dispatcher the same way. ShowObsFileName guards against it with m_filling.
  connect(ObsFileName->Edit(), &QLineEdit::textChanged, this, [this] { ObsFileNameChange(); });
  connect(ObsFileName->Button(), &QToolButton::clicked, this, [this] {
    std::string name = ObsFileName->Text().toStdString();
    // A cancelled dialog leaves the present name alone.
    if (Prompts::Current().ChooseOpenFile("Observations file", ObsFilter, name))
      ObsFileName->SetText(QString::fromStdString(name));
  });
  connect(FitType, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An index of -1 means nothing is selected and becomes an empty choice, the reverse of what
    // UpdateActions does.
    Dispatcher().FitType = i < 0 ? std::nullopt : std::optional<TFitEntry>(TFitEntry(uint8_t(i)));
  });
  connect(OutputComboBox, &QComboBox::currentIndexChanged, this,
          [this](int i) { OutputComboBoxChange(i); });

  // The handlers are connected by now, so both calls rely on m_filling to keep the values they
  // show from being written back.
  FillOutputLevels();
  ShowObsFileName();
  // The list's first selection was made before its signal was connected, so the dispatcher is told
  // directly.
  Dispatcher().FitType = TFitEntry::feLine;
  TakeDesignSnapshot();
}

TLogForm::~TLogForm() {
  // Cleared first, so that nothing reached from the disconnection below can fetch a window that is
  // on its way out.
  if (g_logForm == this) g_logForm = nullptr;
  // The channel must not write into the log that goes now.
  GuiCommand::Run([] { CommandLine::DisconnectLogs(); });
}

TFitDispatcher& TLogForm::Dispatcher() const {
  return LogUnit::Dispatcher();
}

// ---------------------------------------------------------------------------
// Fits

std::string TLogForm::DoFit(const std::string& name, bool NoFit, bool CalcWeights, double step,
                            int32_t cycles) {
  // The list and the dispatcher hold the same choice (the list writes it,
  // the idle update shows a choice made elsewhere, such as the command line).
  return Dispatcher().DoFit(name, NoFit, CalcWeights, step, cycles);
}

// Common path of the fit button and the fit menu. BeforeFitCommand, when set, can call the fit off
// by returning false. A step of 0 is passed for ordinary fits; the derivatives check passes its
// own.
void TLogForm::RunFitCommand(double step, int32_t cycles) {
  if (BeforeFitCommand && !BeforeFitCommand()) return;
  DoFit(ObsFileName->Text().toStdString(), false, false, step, cycles);
}

void TLogForm::FitSpeedClick() {
  // The cycle count of -1 sets this apart from the menu items, which ask for 0, 1 or 5 cycles.
  RunFitCommand(0, -1);
}

// Passes a special name in place of the one in the edit, and goes to DoFit directly, so
// BeforeFitCommand isn't asked.
void TLogForm::FitToClipboard() {
  DoFit("<clipboard>", false, false, 0, -1);
}

void TLogForm::FitOnceItemClick() {
  RunFitCommand(0, 1);
}

void TLogForm::FitFiveTimesItemClick() {
  RunFitCommand(0, 5);
}

void TLogForm::ShowResidualsItemClick() {
  // Zero cycles: residuals are wanted without floating any parameter.
  RunFitCommand(0, 0);
}

void TLogForm::CheckDerivativesItemClick() {
  // Refusing the question ends the command before a fit is started; otherwise the scale is read
  // from the text the question left behind.
  if (!LogUnit::AskForDerivativesStepScale()) return;
  RunFitCommand(StrToFloat(LogUnit::DerivativesStepScale), 1);
}

// Treats a right click on the fit button as a fit from the clipboard. Acting on the release, and
// only inside the button, lets the user change their mind by dragging off it. Other events, left
// clicks included, go on to the base.
bool TLogForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FitSpeed && event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::RightButton && FitSpeed->rect().contains(m->position().toPoint())) {
      GuiCommand::Run([this] { FitToClipboard(); });
      return true;
    }
  }
  return TSettingsForm::eventFilter(watched, event);
}

void TLogForm::UndoFitActionExecute() {
  Dispatcher().UndoFit();
}

void TLogForm::RedoFitActionExecute() {
  Dispatcher().RedoFit();
}

// ---------------------------------------------------------------------------
// The log's commands

void TLogForm::ClearButtonClick() {
  // Output still queued is written out first; otherwise it would turn up in the window just
  // emptied.
  Worker::Log().Flush();
  Log->Clear();
}

void TLogForm::CopyButtonClick() {
  // Without a selection the whole log is copied, and it stays selected afterwards.
  if (!Log->Selection().AreaSelected()) Log->SelectAll();
  Log->CopyToClipboard();
}

void TLogForm::SaveLogButtonClick() {
  std::string name;
  TFileDialogOptions options;
  options.DefaultExt = ".log";
  options.OverwritePrompt = true;
  // Cancelling returns before anything is written.
  if (!Prompts::Current().ChooseSaveFileAs("Save log as", LogFilter, options, name)) return;
  // The same bytes as the plain save, but a failure half-way keeps the
  // previous file (and a save over one keeps it as ".bak").
  Log->Lines().SaveToFileEnh(name, true, false);
}

// ---------------------------------------------------------------------------
// Observation file, output level

void TLogForm::ObsFileNameChange() {
  // Skipped while ShowObsFileName puts in the dispatcher's own name, which would only be sent back
  // to where it came from.
  if (m_filling) return;
  if (Main::Document()) Dispatcher().SetObsFileName(ObsFileName->Text().toStdString());
}

void TLogForm::ShowObsFileName() {
  const QString name = QString::fromStdString(Dispatcher().ObsFileName());
  // An unchanged name is not set again, which would move the cursor for nothing, as this runs at
  // each update.
  if (ObsFileName->Text() == name) return;
  m_filling = true;
  ObsFileName->SetText(name);
  m_filling = false;
}

// Refills the list of output levels from the names the mixture gives its print level setting.
// Clearing and adding both change the current index, so the handler is kept quiet until the list
// is complete. Without a mixture the list stays empty, and SelectPrintLevel tries again later.
void TLogForm::FillOutputLevels() {
  m_filling = true;
  OutputComboBox->clear();
  if (TMixture* m = CurrentMixture()) {
    TStringList names;
    m->GetEnumNames(TMixture::sPrintLevel, names);
    for (int i = 0; i < names.Count(); ++i)
      OutputComboBox->addItem(QString::fromStdString(names[i]));
  }
  // Released before the selection, because SelectPrintLevel sets and clears the flag itself.
  m_filling = false;
  SelectPrintLevel();
}

void TLogForm::SelectPrintLevel() {
  TMixture* m = CurrentMixture();
  if (!m) return;
  // The list can still be empty if there was no mixture when the window was built. Filling it ends
  // in a call back to this method, which then makes the selection, so there is nothing more to do
  // here.
  if (OutputComboBox->count() == 0) {
    FillOutputLevels();
    return;
  }
  m_filling = true;
  // The names were added in enumeration order, so the level's number is the list index: level 2
  // selects the third item. OutputComboBoxChange converts the other way.
  OutputComboBox->setCurrentIndex(int(m->GetPrintLevel()));
  m_filling = false;
}

void TLogForm::OutputComboBoxChange(int index) {
  // Three cases are no choice by the user: filling by code, a change while the window is hidden,
  // and an emptied list, which reports -1.
  if (m_filling || !isVisible() || index < 0) return;
  if (TMixture* m = CurrentMixture()) m->SetPrintLevel(TPrintLevel(index));
}

void TLogForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TSettingsForm::MNodeChange(node, change, index);
  // A print level changed elsewhere is shown here; other settings and other nodes are ignored.
  if (change == TMNodeChange::mnSettingChange && node == Global::GlobalMixture() &&
      index == TMixture::sPrintLevel)
    SelectPrintLevel();
}

void TLogForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
  // Catches up with a mixture or level that came while the window was hidden.
  SelectPrintLevel();
}

// Polls the state that has no notification of its own here, and so must stay cheap: values are
// compared before they are set.
void TLogForm::UpdateActions() {
  TSettingsForm::UpdateActions();
  EditButton->setEnabled(bool(EditObservations));
  UndoFitAction->setEnabled(Dispatcher().UndoFitEnabled());
  RedoFitAction->setEnabled(Dispatcher().RedoFitEnabled());
  // While the user is typing, the edit is left alone, or a half-typed name could be replaced.
  if (!ObsFileName->Edit()->hasFocus()) ShowObsFileName();
  const std::optional<TFitEntry> type = Dispatcher().FitType;
  // No choice of fit is shown as an empty list box. Setting the index calls the handler above,
  // which writes the same value back.
  const int shown = type ? int(*type) : -1;
  if (FitType->currentIndex() != shown) FitType->setCurrentIndex(shown);
  // Shows log lines that the rate limit may have held back.
  Log->ShowPendingUpdates();
}

// ---------------------------------------------------------------------------
// Files dropped

void TLogForm::FormDropFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  // Of several files the first is taken. Setting the text runs ObsFileNameChange, but a name equal
  // to the present one emits no signal, so the flag below is cleared separately.
  ObsFileName->SetText(files.first());
  // A file named here is the one later fits read, whatever the lines
  // window held.
  if (TMainDocument* doc = Main::Document()) doc->LineWindowInUse = false;
}

void TLogForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TLogForm::dropEvent(QDropEvent* event) {
  QStringList files;
  // URLs that are no local files are dropped here; if none are left, FormDropFiles returns without
  // touching the name.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  FormDropFiles(files);
  event->acceptProposedAction();
}

// ---------------------------------------------------------------------------
// Placement and settings

void TLogForm::ArrangeForm(const QRect& area) {
  TSettingsForm::ArrangeForm(area);
  QWidget* main = WCompat::MainForm();
  if (!main) return;
  // Replaces the base's placement, which stands only when there is no main window.
  const QRect bounds = LogUnit::ArrangeBounds(area, WCompat::ScreenBounds(main));
  WCompat::SetScreenBounds(this, bounds);
}

// Decides how two of the controls are stored in the settings; the rest go to the base.
void TLogForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                               std::string& hint, bool& handled, TSettingType& type, bool load) {
  // The output level belongs to the mixture, so it is marked unhandled and kept from the base.
  if (component == OutputComboBox) {
    handled = false;
    return;
  }
  if (component == ObsFileName) {
    handled = true;
    type = TSettingType::stString;
    if (load) {
      // The edit's handler passes a loaded name on to the dispatcher, as if it had been typed.
      ObsFileName->SetText(QString::fromStdString(value));
      return;
    }
    value = ObsFileName->Text().toStdString();
    // An empty name is stored as it is; a path must not be made from it.
    if (!value.empty()) {
      std::error_code ec;
      const std::filesystem::path here = std::filesystem::current_path(ec);
      // Stored relative to the current folder, so settings and data can be moved together. If that
      // folder can't be found out, the name is stored unchanged.
      if (!ec) value = LogUnit::RelativeFileName(value, here.string());
    }
    return;
  }
  TSettingsForm::HandleComponent(component, name, value, hint, handled, type, load);
}

// ---------------------------------------------------------------------------

namespace LogUnit {

// Can return null; MakeLogForm is the call that creates the window.
TLogForm* LogForm() {
  return g_logForm;
}

TLogForm* MakeLogForm() {
  if (!g_logForm) g_logForm = new TLogForm(nullptr);
  return g_logForm;
}

void FreeLogForm() {
  // The destructor disconnects the log channel, which still needs the log's lines to exist.
  delete g_logForm;
  g_logForm = nullptr;
}

void InstallConnectLog() {
  CommandLine::LogWindowLines = []() -> TStrings* {
    // A window made for this purpose is also shown; one that exists already stays hidden or
    // visible as the user left it.
    const bool made = g_logForm == nullptr;
    TLogForm* form = MakeLogForm();
    if (made) form->show();
    // The lines belong to the form, so the pointer is good only while the window lives.
    return &form->Log->Lines();
  };
}

void UninstallConnectLog() {
  CommandLine::LogWindowLines = nullptr;
}

// Places the log below the main window with the same left edge and width, down to the bottom of
// the area, but at least 150 high. With the area ending at 1040 and the main window at 700, the
// log takes 700 to 1040; a main window ending at 1000 is overlapped from 890 on. Edges are
// computed from left plus width because QRect::right() is one less.
QRect ArrangeBounds(const QRect& area, const QRect& mainWindow) {
  const int left = mainWindow.left(), right = mainWindow.left() + mainWindow.width();
  const int areaBottom = area.top() + area.height();
  const int mainBottom = mainWindow.top() + mainWindow.height();
  const int top = std::min(areaBottom - 150, mainBottom);
  return QRect(left, top, right - left, areaBottom - top);
}

// Expresses a file name relative to a folder by text alone: neither has to exist and links are not
// followed. From "/data/run", "/data/run/a.obs" gives "a.obs" and "/data/b.obs" gives "../b.obs".
// A relative fileName is taken from the process's current folder, not from folder.
std::string RelativeFileName(const std::string& fileName, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path full = fs::absolute(fileName, ec).lexically_normal();
  if (ec) return fileName;
  const fs::path base = fs::absolute(folder, ec).lexically_normal();
  if (ec) return fileName;
  const fs::path rel = full.lexically_relative(base);
  // There is no relative path between different drives, for example, and the result is then empty;
  // the full path is returned instead. Both forms use forward slashes.
  return rel.empty() ? full.generic_string() : rel.generic_string();
}

} // namespace LogUnit
