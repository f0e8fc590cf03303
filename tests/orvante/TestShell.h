// A shell for tests: installed for the life of the object, it answers with
// the functions a test sets and hands every other call to the shell that was
// installed before it.
#pragma once

#include <functional>
#include <string>

#include "orvante/node/ShellServices.h"

// Shells nest: with two alive, a call the inner one has no hook for reaches the outer one's hook.
// They have to be destroyed in the reverse order of their creation, or an older pointer would be
// installed over a shell still in use.
class TTestShell : public TShellServices {
public:
  // InstallShell returns the shell it replaces. The hooks are declared ahead of m_previous, so
  // they are already constructed, and empty, when this object becomes reachable.
  TTestShell() : m_previous(Global::InstallShell(this)) {}
  ~TTestShell() override { Global::InstallShell(m_previous); }
  // A copy would put m_previous back a second time when destroyed, even while the first object is
  // still meant to be installed.
  TTestShell(const TTestShell&) = delete;
  TTestShell& operator=(const TTestShell&) = delete;

  // An empty hook means "pass it on". Calling an empty std::function throws, so every override
  // with a hook tests it first. Lambdas stored here often refer to locals of the test, which must
  // then live as long as calls can arrive.
  std::function<TMNode*()> OnGlobalMixture, OnGlobalOverlays;
  std::function<void()> OnRefresh, OnReshowLogForm;
  std::function<void(bool newLimits, bool newLineList)> OnConsiderReplot;
  std::function<void(const std::string&)> OnSetCaption;
  std::function<bool(TMNode*)> OnImportNode;
  std::function<void(const std::string&)> OnReportClassLookup;
  std::function<void(const TFoundPeak&)> OnAssignLines;
  std::function<void(const TLine&, TResonanceUnits, int32_t)> OnAddFoundLine;
  std::function<TLines*()> OnWindowLines;
  std::function<bool()> OnLineWindowHasObservations;
  std::function<void(const std::string&, TObsType, TTakeWeight, bool)> OnLoadLineWindowObservations;
  std::function<TMNode*()> OnCalibratingPlot;
  std::function<bool()> OnUsePeakFitter;
  std::function<void(const TFoundPeak&)> OnShowSinglePeak;
  std::function<TLoomisWoodBase*()> OnActiveLoomisWood;
  std::function<uint32_t(const std::string&)> OnRegisterClipboardFormat;

  // The test is on the hook, not on its result: a hook returning nullptr has answered, and the
  // previous shell is not asked. The same holds for a false from the bool hooks.
  TMNode* GlobalMixture() override {
    return OnGlobalMixture ? OnGlobalMixture() : Previous().GlobalMixture();
  }
  TMNode* GlobalOverlays() override {
    return OnGlobalOverlays ? OnGlobalOverlays() : Previous().GlobalOverlays();
  }
  // There is no hook for this call, nor for AddOverlay, LoadAnyObservations, MakePlotForm and
  // DoPlot. They are overridden all the same, since the inherited bodies would otherwise run on
  // this object and bypass the previous shell.
  void LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                       TResonanceUnits units) override {
    Previous().LoadGeneralFile(name, merge, catAsOverlay, units);
  }
  void AddOverlay(const std::string& name, bool add, TResonanceUnits units) override {
    Previous().AddOverlay(name, add, units);
  }
  void LoadAnyObservations() override { Previous().LoadAnyObservations(); }
  void ReshowLogForm() override {
    if (OnReshowLogForm)
      OnReshowLogForm();
    else
      Previous().ReshowLogForm();
  }
  void Refresh() override { OnRefresh ? OnRefresh() : Previous().Refresh(); }
  void ConsiderReplot(bool newLimits, bool newLineList) override {
    OnConsiderReplot ? OnConsiderReplot(newLimits, newLineList)
                     : Previous().ConsiderReplot(newLimits, newLineList);
  }
  void SetCaption(const std::string& caption) override {
    OnSetCaption ? OnSetCaption(caption) : Previous().SetCaption(caption);
  }
  void MakePlotForm(int32_t simulation) override { Previous().MakePlotForm(simulation); }
  void DoPlot() override { Previous().DoPlot(); }
  bool ImportNode(TMNode* node) override {
    return OnImportNode ? OnImportNode(node) : Previous().ImportNode(node);
  }
  void ReportClassLookup(const std::string& message) override {
    OnReportClassLookup ? OnReportClassLookup(message) : Previous().ReportClassLookup(message);
  }
  void AssignLines(const TFoundPeak& peak) override {
    OnAssignLines ? OnAssignLines(peak) : Previous().AssignLines(peak);
  }
  void AddFoundLine(const TLine& line, TResonanceUnits units, int32_t index) override {
    OnAddFoundLine ? OnAddFoundLine(line, units, index)
                   : Previous().AddFoundLine(line, units, index);
  }
  TLines* WindowLines() override {
    return OnWindowLines ? OnWindowLines() : Previous().WindowLines();
  }
  bool LineWindowHasObservations() override {
    return OnLineWindowHasObservations ? OnLineWindowHasObservations()
                                       : Previous().LineWindowHasObservations();
  }
  void LoadLineWindowObservations(const std::string& name, TObsType obsType, TTakeWeight take,
                                  bool flag) override {
    OnLoadLineWindowObservations ? OnLoadLineWindowObservations(name, obsType, take, flag)
                                 : Previous().LoadLineWindowObservations(name, obsType, take, flag);
  }
  TMNode* CalibratingPlot() override {
    return OnCalibratingPlot ? OnCalibratingPlot() : Previous().CalibratingPlot();
  }
  bool UsePeakFitter() override {
    return OnUsePeakFitter ? OnUsePeakFitter() : Previous().UsePeakFitter();
  }
  void ShowSinglePeak(const TFoundPeak& peak) override {
    OnShowSinglePeak ? OnShowSinglePeak(peak) : Previous().ShowSinglePeak(peak);
  }
  TLoomisWoodBase* ActiveLoomisWood() override {
    return OnActiveLoomisWood ? OnActiveLoomisWood() : Previous().ActiveLoomisWood();
  }
  uint32_t RegisterClipboardFormat(const std::string& name) override {
    return OnRegisterClipboardFormat ? OnRegisterClipboardFormat(name)
                                     : Previous().RegisterClipboardFormat(name);
  }

private:
  // Where every unhandled call ends up. If no shell was installed before, m_previous is null and
  // the plain base object answers with the default behaviour.
  TShellServices& Previous() { return m_previous ? *m_previous : m_base; }
  // Not owned; the earlier shell has to outlive this one.
  TShellServices* m_previous;
  // Held as a separate object so that its methods run the base versions; a virtual call on this
  // shell would come back to the override and recurse.
  TShellServices m_base;
};
