/*
 * Builds a window's menu bar from one flat table of rows and joins the entries to handlers by
 * name. The rows nest by order: a submenu row opens a level and an end row closes it, and Build
 * follows this with a stack. Handlers registered by name wait in a process-wide map until Build
 * attaches them; Connect attaches one later to a bar that already stands. Entries without a
 * handler stay hidden, and so do menus with nothing to show, so registration has to come before
 * Build or be made good by Connect.
 */
#include "orvante/gui/MainMenus.h"

#include <map>

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "orvante/gui/MainForm.h"
#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace MainMenus {

namespace {

using K = TRowKind;

// clang-format off
const std::vector<TRow> kRows = {
  {K::rkSubmenu, "FileMenu", "&File", "", ""},
    {K::rkSubmenu, "NewItem", "&New", "", "Start a new project"},
      {K::rkItem, "EmptyMixtureItem", "&Empty Mixture", "", "Start a new project without molecules"},
      {K::rkItem, "NewLinearMoleculeItem", "&Linear Molecule", "", "Start a new project with a sample linear molecule"},
      {K::rkItem, "AsymmetricTopItem", "&Asymmetric Top", "", "Start a new project with a sample asymmetric top"},
      {K::rkItem, "SymmetricTopItem", "&Symmetric Top", "", "Start a new project with a sample symmetric top"},
      {K::rkItem, "VibrationalSpectrumItem", "&Vibrational Spectrum", "", "Start a new project with a sample vibrating molecule"},
      {K::rkSubmenu, "MicrowaveItem", "&Microwave", "", "Start a new project in MHz"},
        {K::rkItem, "LinearMicrowaveItem", "&Linear", "", "Start a new project in MHz with a sample linear molecule", 1},
        {K::rkItem, "AsymmetricTopMicrowaveItem", "&Asymmetric Top", "", "Start a new project in MHz with a sample asymmetric top", 1},
        {K::rkItem, "SymmetricTopMicrowaveItem", "&Symmetric Top", "", "Start a new project in MHz with a sample symmetric top", 1},
      {K::rkEnd, "", "", "", ""},
      {K::rkSubmenu, "CalibrationItem", "&Calibration", "", "Overlay a calibration spectrum"},
      {K::rkEnd, "", "", "", ""},
    {K::rkEnd, "", "", "", ""},
    {K::rkItem, "OpenItem", "&Open...", "Ctrl+O", "Open project, observation or spectrum files"},
    {K::rkItem, "SaveItem", "&Save", "Ctrl+S", "Save the project"},
    {K::rkItem, "SaveAsItem", "Save &As...", "", "Save the project under a new name"},
    {K::rkItem, "MergeFileItem", "Merge File...", "", "Merge files into the project"},
    {K::rkItem, "LoadOverlayItem", "&Load Overlay...", "", "Open spectra as the overlays"},
    {K::rkItem, "AddOverlayItem", "Add Overlay...", "", "Add spectra to the overlays"},
    {K::rkItem, "SaveOverlayItem", "Save Overla&y", "", "Save the overlays to their file"},
    {K::rkItem, "SaveOverlayAsItem", "Save Overlay As ...", "", "Save the overlays to a new file"},
    {K::rkSubmenu, "ImportItem", "&Import", "", "Import the model of another program"},
      {K::rkItem, "OldOrvanteItem", "Old &Orvante...", "", "Import a file of an old version of this program"},
      {K::rkItem, "OldVexaItem", "Old &Vexa...", "", "Import an old Vexa file"},
      {K::rkItem, "CALPGMfileItem", "SPCAT/SPFIT file...", "", "Import an SPCAT/SPFIT parameter file"},
      {K::rkItem, "HitranFileItem", "&HITRAN File...", "", "Import a HITRAN line list"},
      {K::rkItem, "SpecViewfileItem", "&SpecView file...", "", "Import a SpecView file"},
      {K::rkItem, "JB95FileItem", "JB95 File...", "", "Import a JB95 file"},
      {K::rkItem, "STROTABFileItem", "STROTAB File...", "", "Import a STROTAB file"},
      {K::rkItem, "LmatrixImportITEM", "&l matrix...", "", "Import an l matrix from a program output"},
      {K::rkItem, "VIBCAImportItem", "&VIBCA File...", "", "Import a VIBCA file"},
      {K::rkItem, "ExoMolFileItem", "E&xoMol File...", "", "Import an ExoMol states file"},
      {K::rkItem, "BinaryFileItem", "&Binary File...", "", "Import a raw binary trace as an overlay"},
      {K::rkItem, "ToLineListWindowItem", "To Line List &Window...", "", "Add lines from files to the lines window"},
    {K::rkEnd, "", "", "", ""},
    {K::rkCheck, "MergeItem", "&Merge", "Ctrl+M", "Merge loaded files into the project instead of replacing it"},
    {K::rkSubmenu, "FileOptionsItem", "File &Options", "", "What project files keep of the windows"},
      {K::rkCheck, "SavePositionsItem", "Save Pos&itions", "", "Write window positions into the project file"},
      {K::rkCheck, "SaveSettingsItem", "Save &Settings", "", "Write window settings into the project file"},
      {K::rkCheck, "LoadPositionsItem", "Load &Positions", "", "Restore window positions from a project file"},
      {K::rkCheck, "LoadSettingsItem", "&Load Settings", "", "Restore window settings from a project file"},
    {K::rkEnd, "", "", "", ""},
    {K::rkSubmenu, "ExportItem", "&Export", "", "Write the line list, the plots or the model to files"},
      {K::rkItem, "ExportLineListItem", "&Line List...", "", "Write the calculated line list to a file"},
      {K::rkItem, "ExportPlotItem", "Main &Plot...", "", "Export the main plot as a picture"},
      {K::rkItem, "TopPlotItem", "&Top Plot...", "", "Export the top plot as a picture"},
      {K::rkItem, "ConstantsToItem", "&Constants To...", "", "Copy the constants of the states and transition moments to project files that share them"},
      {K::rkItem, "AllToItem", "&All To...", "", "Export everything to project files, keeping their line lists"},
    {K::rkEnd, "", "", "", ""},
    {K::rkItem, "PrintItem", "&Print...", "", "Print the main plot"},
    {K::rkItem, "PrintSetupItem", "P&rint Setup...", "", "Choose the printer"},
    {K::rkItem, "AnotherItem", "Ano&ther", "", "Start another copy of the program"},
    {K::rkSeparator, "RecentSeparator", "", "", ""},
    {K::rkItem, "ExitItem", "E&xit", "", "Close the program"},
  {K::rkEnd, "", "", "", ""},

  {K::rkSubmenu, "EditMenu", "&Edit", "", ""},
    {K::rkItem, "CopyPictureItem", "Copy Main P&lot", "", "Copy the main plot to the clipboard"},
    {K::rkItem, "CopyTopPlotItem", "Copy &Top Plot", "", "Copy the top plot to the clipboard"},
    {K::rkItem, "PasteOverlay1Item", "Paste &Overlay", "", "Paste the clipboard as the overlays"},
  {K::rkEnd, "", "", "", ""},

  {K::rkSubmenu, "ViewMenu", "&View", "", ""},
    {K::rkItem, "ConstantsItem", "&Constants...", "Ctrl+T", "Show the constants window"},
    {K::rkItem, "LineListItem", "&LineList...", "Ctrl+L", "Show the lines window"},
    {K::rkItem, "LogItem", "Lo&g...", "Ctrl+G", "Show the log window"},
    {K::rkItem, "ResidualsItem", "&Residuals...", "Ctrl+R", "Show the line residuals window"},
    {K::rkItem, "IntensityResidualsItem", "Intensity Residuals...", "Ctrl+Alt+R", "Show the intensity residuals window"},
    {K::rkItem, "OverlaysItem", "&Overlays...", "Ctrl+Y", "Show the overlays window"},
    {K::rkItem, "StatesItem", "&States", "Ctrl+Alt+S", "Show the states window"},
    {K::rkItem, "TransitionsItem", "&Transitions", "Ctrl+Alt+T", "Show the transitions window"},
    {K::rkItem, "LevelsItem", "Le&vels", "Ctrl+Alt+L", "Show the energy-level window"},
    {K::rkItem, "ConstantsPlotItem", "Constants Plot", "Ctrl+Alt+C", "Show the constants plot"},
    {K::rkItem, "DataTableItem", "Data &Table", "", "Open a new data table"},
    {K::rkItem, "DataGraphItem", "Data &Graph", "", "Show every data table in one graph"},
    {K::rkSeparator, "", "", "", ""},
    {K::rkItem, "SpectrumItem", "Another &Plot", "Ctrl+P", "Open another spectrum window"},
    {K::rkItem, "SinglePlotItem", "S&ingle Plot", "", "Close every further spectrum window"},
    {K::rkSubmenu, "TextSizeItem", "Te&xt Size", "", "The size of the text of every window"},
      {K::rkRadio, "TextSize400Item", "400%", "", "Text at 400%", 400},
      {K::rkRadio, "TextSize250Item", "250%", "", "Text at 250%", 250},
      {K::rkRadio, "TextSize200Item", "200%", "", "Text at 200%", 200},
      {K::rkRadio, "TextSize150Item", "150%", "", "Text at 150%", 150},
      {K::rkRadio, "TextSize125Item", "125%", "", "Text at 125%", 125},
      {K::rkRadio, "TextSize100Item", "100%", "", "Text at 100%", 100},
      {K::rkRadio, "TextSize75Item", "75%", "", "Text at 75%", 75},
    {K::rkEnd, "", "", "", ""},
    {K::rkSeparator, "", "", "", ""},
    {K::rkItem, "ClearObservedItem", "Clear Observed", "", "Forget the observed lines"},
    {K::rkItem, "CalculatorItem", "Calc&ulator", "Ctrl+U", "Evaluate an expression in the model"},
    {K::rkItem, "ArrangeFormsItem", "A&rrange Windows", "", "Arrange the windows on the screen"},
    {K::rkCheck, "AllWindowsOnTaskBarItem", "Windows on Task&bar", "", "Show every window on the task bar"},
    {K::rkCheck, "WindowsonTopItem", "Windows on Top", "", "Keep the spectrum windows above the others"},
    {K::rkItem, "TimingItem", "Ti&ming", "", "Write the program's timings to the log and show them"},
    {K::rkSubmenu, "ThreadsItem", "Threa&ds", "", "The number of calculations run at once"},
    {K::rkEnd, "", "", "", ""},
    {K::rkItem, "ClearLogItem", "Clear Log", "", "Empty the log window"},
    {K::rkItem, "ClearCacheItem", "Clear Cache", "", "Forget every calculated result"},
    {K::rkItem, "SaveArrangementItem", "Save Arrangement", "Ctrl+E", "Show every window's settings in the model"},
  {K::rkEnd, "", "", "", ""},

  {K::rkSubmenu, "PlotMenu", "&Plot", "", ""},
    {K::rkItem, "LeftItem", "&Left", "PgUp", "Move the plot range left"},
    {K::rkItem, "RightItem", "&Right", "PgDown", "Move the plot range right"},
    {K::rkItem, "CompressItem", "&Compress", "Ctrl+Q", "Show twice the range"},
    {K::rkItem, "ExpandItem", "&Expand", "Ctrl+W", "Show half the range"},
    {K::rkItem, "PlotSelectionItem", "&Plot Selection", "", "Show the selected range"},
    {K::rkItem, "AllItem", "&All", "Ctrl+A", "Show the whole spectrum"},
    {K::rkSeparator, "", "", "", ""},
    {K::rkItem, "SimulateItem", "S&imulate", "", "Calculate and draw the spectrum"},
    {K::rkItem, "ShowLinelistItem", "Li&nelist", "", "Write the line list to the log"},
    {K::rkItem, "NextPlotstyleItem", "Ne&xt Plotstyle", "", "Draw with the next plot style"},
    {K::rkCheck, "ShowPartsItem", "Show Par&ts", "", "Draw each species separately"},
    {K::rkCheck, "ShowSumItem", "Show Su&m", "", "Draw the sum of all species"},
    {K::rkSubmenu, "FortratItem", "&Fortrat", "", "The Fortrat diagram"},
      {K::rkCheck, "ShowFortratItem", "Sho&w", "", "Show the Fortrat diagram above the spectrum"},
      {K::rkCheck, "UpperStateItem", "&Upper", "", "Plot the Fortrat diagram against the upper state"},
    {K::rkEnd, "", "", "", ""},
    {K::rkSubmenu, "TwoDPlotItem", "&2D plot", "", "The two-dimensional plot"},
      {K::rkCheck, "Show2DplotItem", "Show", "", "Show the two-dimensional plot above the spectrum"},
    {K::rkEnd, "", "", "", ""},
    {K::rkSubmenu, "UnitsItem", "&Units", "", "The units of the plot"},
      {K::rkRadio, "WavenumbersItem", "&Wavenumbers", "", "Plot in wavenumbers", 0},
      {K::rkRadio, "MHzItem", "&MHz", "", "Plot in MHz", 1},
      {K::rkRadio, "KelvinItem", "&Kelvin", "", "Plot in kelvin", 2},
      {K::rkRadio, "EVItem", "&eV", "", "Plot in electronvolts", 3},
      {K::rkRadio, "VelocityItem", "&Velocity", "", "Plot as velocity", 4},
      {K::rkRadio, "NmVacuumItem", "nm (&Vacuum)", "", "Plot in nm in vacuum", 5},
      {K::rkRadio, "NmAirItem", "nm (&Air)", "", "Plot in nm in air", 6},
      {K::rkRadio, "AngVacuumItem", "\xC3\x85 (Vac&uum)", "", "Plot in \xC3\xA5ngstr\xC3\xB6m in vacuum", 7},
      {K::rkRadio, "AngAirItem", "\xC3\x85 (A&ir)", "", "Plot in \xC3\xA5ngstr\xC3\xB6m in air", 8},
    {K::rkEnd, "", "", "", ""},
    {K::rkSeparator, "", "", "", ""},
    {K::rkItem, "MagnifyFromBottomItem", "Magnify from &Bottom", "", "Magnify the spectrum from its base line"},
    {K::rkItem, "MagnifyFromTopItem", "Ma&gnify from Top", "", "Magnify the spectrum from its top"},
    {K::rkItem, "AutoVerticalScaleItem", "Auto &Vertical Scale", "", "Scale the spectrum to its highest point"},
    {K::rkSubmenu, "PlotOptionsItem", "Plot &Options", "", "How the plots are drawn"},
      {K::rkCheck, "ColouredItem", "&Coloured", "", "Draw in colours"},
      {K::rkItem, "LineWidthItem", "Line &Width...", "", "Choose the width of the plot lines"},
      {K::rkItem, "FontItem", "&Font...", "", "Choose the font of the plots"},
      {K::rkCheck, "VariableCharSizeItem", "&Variable Char Size", "", "Scale the plot text with the plot"},
      {K::rkCheck, "LimitLineSegmentsItem", "&Limit Line Segments", "", "Draw long lines in short segments"},
    {K::rkEnd, "", "", "", ""},
    {K::rkItem, "MagnifyPlotItem", "&Zoom to Selected", "", "Zoom to the selection of the plot used last"},
    {K::rkItem, "ShrinkplotItem", "Zoom O&ut", "", "Zoom out of the plot used last"},
    {K::rkItem, "ResetZoomItem", "R&eset Zoom", "", "Reset the zoom of the plot used last"},
  {K::rkEnd, "", "", "", ""},

  {K::rkSubmenu, "OverlaysMenu", "&Overlays", "", ""},
    {K::rkItem, "PasteOverlayItem", "&Paste", "", "Paste the clipboard as the overlays"},
    {K::rkItem, "PasteAnotherItem", "Paste &Another", "", "Add the clipboard's files or data to the overlays"},
    {K::rkItem, "SelectRegionItem", "&Select Region", "", "Select the range selected on the plot in every overlay"},
    {K::rkItem, "ClearSelectionItem", "Clear Selection", "", "Clear the selection of every overlay"},
    {K::rkItem, "InvertItem", "&Invert", "", "Turn every overlay upside down"},
    {K::rkItem, "ClearOverlayItem", "&Clear Overlays", "Ctrl+Del", "Remove every overlay"},
    {K::rkSeparator, "", "", "", ""},
    {K::rkItem, "DeleteLastPeakItem", "&Delete Last Peak", "Ctrl+Backspace", "Remove the peak marked last"},
    {K::rkItem, "ClearAllPeaksItem", "Clear A&ll Peaks", "", "Remove every marked peak and the observed lines"},
    {K::rkItem, "AutofitItem", "Autofit...", "Ctrl+Alt+A", "Search assignments of the marked lines automatically"},
    {K::rkSeparator, "", "", "", ""},
    {K::rkSubmenu, "OnImportItem", "On Import", "", "How spectra are read"},
      {K::rkCheck, "PromptOnImportItem", "P&rompt for data selection", "", "Ask for the layout of the data of every spectrum read"},
      {K::rkCheck, "DefaulttoArbitraryUnitsItem", "&Default to Arbitrary Units", "", "Read intensities in arbitrary units (else normalized)"},
    {K::rkEnd, "", "", "", ""},
    {K::rkCheck, "UsePeakFitterItem", "Use Peak Fitter", "", "Find peaks on overlays by fitting a line shape"},
  {K::rkEnd, "", "", "", ""},

  {K::rkSubmenu, "HelpMenu", "&Help", "", ""},
    {K::rkItem, "IndexItem", "&Index", "", "The index of the help pages"},
    {K::rkItem, "SearchItem", "&Search", "", "Search the help pages"},
    {K::rkItem, "ProceduresItem", "&Procedures", "", "How to do common tasks"},
    {K::rkItem, "UsingHelpItem", "&Using Help", "", "How to use the help pages"},
    {K::rkItem, "AboutItem", "&About...", "", "The program's version"},
    {K::rkItem, "DumpItem", "&Dump", "Ctrl+F11", "Kept for its shortcut; does nothing"},
    {K::rkItem, "WhatIsItem", "&What Is...", "Shift+F1", "Click on a control to see its help"},
  {K::rkEnd, "", "", "", ""},
};
// clang-format on

std::map<std::string, THandler>& Handlers() {
  // A local static is constructed on the first call, so the map exists whenever a caller gets
  // here. Every window built in the process reads the same map.
  static std::map<std::string, THandler> handlers;
  return handlers;
}

// Compares the exact, case-sensitive text with every row, whatever its kind. RegisterHandler uses
// it to turn a misspelt name into an exception at registration, where otherwise the item would
// just stay hidden.
bool Known(const std::string& name) {
  for (const TRow& r : kRows)
    if (name == r.Name) return true;
  return false;
}

// The menus that hold an item, from the innermost out.
void ShowHolders(QAction* item) {
  // An action is associated with each widget it was added to. Build adds items to the window as
  // well as to their menu, so the cast is needed to pick out the menus.
  for (QObject* o : item->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      // A menu's own action is associated with the menu or bar that holds it, which lets the
      // recursion climb. For LinearMicrowaveItem it shows MicrowaveItem, then NewItem, then
      // FileMenu, and ends there because the bar is no QMenu.
      menu->menuAction()->setVisible(true);
      ShowHolders(menu->menuAction());
    }
}

// Gives the action its single handler and brings it into view. The handler is taken by value and
// kept in the connection, so a later change of the registry does not reach menus that are already
// built.
void Attach(QAction* action, THandler handler, TMainForm& form) {
  // Null receiver and null slot drop every connection of the signal, whoever made it. Without this
  // a second Attach, as when Connect follows Build, would run the old handler and the new one on
  // the same click.
  QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
  // The window is the context object, so the connection goes when the window is destroyed and the
  // captured reference is not used after it. The signal's checked argument is ignored: the handler
  // receives the action and can ask it, and Qt has already toggled a checkable action by then.
  // Calling setChecked from code does not emit triggered, so setting a tick does not run the
  // handler.
  QObject::connect(action, &QAction::triggered, &form,
                   [action, handler, &form] { GuiCommand::Run([&] { handler(form, action); }); });
  // Undoes the hiding done by Build for an item without a handler. The holders follow because
  // UpdateMenuVisibility may have hidden them while they had nothing to show.
  action->setVisible(true);
  ShowHolders(action);
}

// Tells whether a menu would offer the user anything. It judges the content and not the menu's own
// action, so a menu that is hidden now can still be found worth showing.
bool AnyVisible(const QMenu* menu) {
  for (const QAction* a : menu->actions()) {
    // Separators do not count: a menu left with nothing but separators is treated as empty.
    if (a->isSeparator() || !a->isVisible()) continue;
    // A submenu counts only if something visible lies in it at some depth. Its own action may
    // still be marked visible while it is empty, as happens during the first pass after Build, so
    // looking at that flag alone would keep an outer menu of empty submenus on the bar.
    if (QMenu* sub = a->menu(); sub && !AnyVisible(sub)) continue;
    return true;
  }
  return false;
}

} // namespace

// Hands out the table itself and not a copy. The order of the rows carries the nesting, so a
// reader that needs the menu structure has to follow the submenu and end rows as Build does.
const std::vector<TRow>& Rows() {
  return kRows;
}

// Sets, replaces or removes the handler for a name. A second registration overwrites the first,
// and an empty handler erases the entry, so the next Build hides that item. Bars that are already
// built do not change; Connect is the way to reach those.
void RegisterHandler(const std::string& name, THandler handler) {
  // The check comes before the map is touched, so a refused name leaves the registry as it was.
  if (!Known(name)) throw Exception("No main menu item " + name);
  if (handler)
    Handlers()[name] = std::move(handler);
  else
    Handlers().erase(name);
}

// Returns nullptr for a name without a handler. The pointer leads into the map: other
// registrations do not move it, registering the same name again changes what it points to, and
// erasing that name makes it dangle. Build therefore copies the handler at once.
const THandler* FindHandler(const std::string& name) {
  auto it = Handlers().find(name);
  return it == Handlers().end() ? nullptr : &it->second;
}

// Makes one pass over the table, creating each entry in the menu that is open at that row. Menus
// and actions get Qt parents below the bar, which owns them and through which Item and Menu find
// them again.
void Build(QMenuBar* bar, TMainForm& form) {
  // The open menus, outermost first; the last one receives the next row. At LinearMicrowaveItem it
  // holds FileMenu, NewItem and MicrowaveItem. The end row after the three microwave items drops
  // the last, so CalibrationItem goes into NewItem.
  std::vector<QMenu*> stack;
  QActionGroup* group = nullptr;
  for (const TRow& r : kRows) {
    const QString name = QString::fromUtf8(r.Name);
    // Radio rows that directly follow each other form one group, and a row of another kind closes
    // it. The seven text sizes share a group; the end row behind TextSize75Item clears it, so
    // WavenumbersItem later starts a new one for the units. A separator put between radio rows
    // would split them into two independent choices.
    if (r.Kind != TRowKind::rkRadio) group = nullptr;
    if (r.Kind == TRowKind::rkEnd) {
      // Each end row must match a submenu row before it, since popping an empty vector is
      // undefined. A missing end row would put the following menus inside the one left open.
      stack.pop_back();
      continue;
    }
    if (r.Kind == TRowKind::rkSubmenu) {
      // With no menu open the submenu becomes a top-level entry of the bar, otherwise an entry of
      // the innermost open menu.
      QMenu* menu = stack.empty() ? bar->addMenu(QString::fromUtf8(r.Caption))
                                  : stack.back()->addMenu(QString::fromUtf8(r.Caption));
      menu->setObjectName(name);
      // The menu has the row's name and its action has that name with a suffix, FileMenu and
      // FileMenuAction for example. Menu finds the first and Item the second, so Connect with a
      // submenu's plain name finds no action and throws.
      menu->menuAction()->setObjectName(name + QStringLiteral("Action"));
      // Qt menus do not show the tool tips of their actions by default, so without this the hints
      // of the items would appear only as status tips.
      menu->setToolTipsVisible(true);
      menu->menuAction()->setToolTip(QString::fromUtf8(r.Hint));
      menu->menuAction()->setStatusTip(QString::fromUtf8(r.Hint));
      stack.push_back(menu);
      continue;
    }
    // Needs an open menu: item, check, radio and separator rows must stand between a submenu row
    // and its end row.
    QMenu* parent = stack.back();
    if (r.Kind == TRowKind::rkSeparator) {
      QAction* s = parent->addSeparator();
      // A separator with a name, such as RecentSeparator, can be looked up later with Item; the
      // others stay anonymous.
      if (!name.isEmpty()) s->setObjectName(name);
      continue;
    }
    QAction* a = new QAction(QString::fromUtf8(r.Caption), parent);
    a->setObjectName(name);
    // An empty string in the table means no shortcut.
    if (*r.Shortcut)
      a->setShortcut(WCompat::AdjustShortcut(QKeySequence(QString::fromUtf8(r.Shortcut))));
    a->setToolTip(QString::fromUtf8(r.Hint));
    a->setStatusTip(QString::fromUtf8(r.Hint));
    // Lets one handler serve several items: it gets the action and can read the row's number from
    // this property, for example 150 from TextSize150Item or 5 from NmVacuumItem. The property
    // name is part of the contract with such handlers.
    a->setProperty("orvanteTag", r.Tag);
    // Only makes the entry tickable. Nothing is ticked here, so the current state has to be set on
    // the actions after the build.
    if (r.Kind == TRowKind::rkCheck || r.Kind == TRowKind::rkRadio) a->setCheckable(true);
    if (r.Kind == TRowKind::rkRadio) {
      // The group is made at the first radio row of a run and belongs to the menu, so it goes with
      // it. Being exclusive, it unticks the previous choice when another is ticked.
      if (!group) {
        group = new QActionGroup(parent);
        group->setExclusive(true);
      }
      group->addAction(a);
    }
    // Must come before Attach, which climbs from the action to the menus it was added to; an
    // action not yet in its menu would have no holders to show.
    parent->addAction(a);
    // Shortcuts of the window, also while its menus are hidden.
    form.addAction(a);
    // An item without a handler is created all the same and only hidden, so Connect can find it
    // and bring it to life later. Qt also disables a hidden action, so its shortcut does nothing
    // until then.
    if (const THandler* h = FindHandler(r.Name))
      Attach(a, *h, form);
    else
      a->setVisible(false);
  }
  // Done once after the last row, because a menu's content is not known when the menu is created.
  // Attach only ever shows menus, so hiding the empty ones is left to this call.
  UpdateMenuVisibility(bar);
}

// Sets the handler of one item on one bar and leaves the registry alone, so a bar built later does
// not get it. It replaces a handler attached by Build. No update of the menus is needed
// afterwards, since Attach shows the item and its holders.
void Connect(QMenuBar* bar, const std::string& name, THandler handler, TMainForm& form) {
  QAction* a = Item(bar, name);
  if (!a) throw Exception("No main menu item " + name);
  Attach(a, std::move(handler), form);
}

// Searches all levels below the bar for an action with exactly this object name, and gives nullptr
// if there is none. Actions that other code added under the bar are found too if they carry a
// name, so new names should not repeat those of the table.
QAction* Item(const QMenuBar* bar, const std::string& name) {
  return bar->findChild<QAction*>(QString::fromStdString(name));
}

// The same deep search for menus, by the plain row name: ImportItem gives the submenu inside
// FileMenu. The result is nullptr for an ordinary item, which is an action and not a menu.
QMenu* Menu(const QMenuBar* bar, const std::string& name) {
  return bar->findChild<QMenu*>(QString::fromStdString(name));
}

// Recomputes which menus are shown from what they hold now. CalibrationItem and ThreadsItem have
// no rows of their own and so are hidden after Build; code that fills such a menu, or shows and
// hides actions directly, has to call this again.
void UpdateMenuVisibility(QMenuBar* bar) {
  // Covers submenus at every depth, not just those on the bar. A menu without an object name is
  // left as it is, so code that adds one keeps control of its visibility.
  for (QMenu* m : bar->findChildren<QMenu*>())
    if (!m->objectName().isEmpty()) m->menuAction()->setVisible(AnyVisible(m));
}

} // namespace MainMenus
