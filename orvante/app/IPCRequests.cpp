#include "orvante/app/IPCRequests.h"

#include <charconv>
#include <cmath>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/Worker.h"
#include "wutils/IPCcompat.h"
#include "wutils/SlaveEdit.h"

namespace IPCRequests {

int32_t LineOf(const std::string& text) {
  int32_t line = 0;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, line);
  if (ec != std::errc() || p != end || text.empty() || text[0] == '-') return 0;
  return line > 0 ? line : 0;
}

} // namespace IPCRequests

namespace {

void LogLine(const std::string& text) {
  TextChannel& log = Worker::Log();
  log.WriteLn(text);
  log.Flush();
}

} // namespace

TIPCRequests::TIPCRequests(TMainDocument& document) : m_document(document) {
  GotoLine = [this](int32_t line) { ShowLine(line); };
  LinesModified = [] {
    TLinesModel* model = LineWindow::WindowModelHook ? LineWindow::WindowModelHook() : nullptr;
    return model && model->Modified();
  };
}

std::string TIPCRequests::OwnID() const {
  TIPCServer* s = IPCcompat::IPCServer();
  return s ? s->ServerID : std::string();
}

void TIPCRequests::IPCHandler(TIPCServer& server) {
  if (!server.ReadMessage()) return;
  std::string kind, first, second;
  IPCcompat::Read3(server, kind, first, second);
  Handle(kind, first, second);
}

void TIPCRequests::Handle(const std::string& kind, const std::string& first,
                          const std::string& second) {
  if (kind == "y" || kind == "n") {
    SlaveEdit::HandleReply(kind, first, second);
  } else if (kind == "?") {
    Query(first, second);
  } else if (kind == "s") {
    Save(first, second);
  } else if (kind == "load") {
    // Never at once: this may run inside a wait of our own, or while a
    // calculation uses the model, and a load replaces the model.
    // Only the last one can end as the project: an earlier one held would
    // only ask its question in vain, and a flood of them must not pile up.
    m_held.clear();
    m_held.push_back({first, second});
    if (RequestIdle) RequestIdle();
  }
}

void TIPCRequests::Query(const std::string& requester, const std::string& fileName) {
  const bool mine = !m_document.FileName.empty() && fileName == m_document.FileName;
  IPCcompat::Send3(requester, mine ? "y" : "n", OwnID(), fileName);
}

void TIPCRequests::Save(const std::string& requester, const std::string& data) {
  const std::string own = OwnID();
  std::string reply = "y";
  if (requester != own) {
    TMixture* mixture = m_document.Mixture();
    const bool changed = (mixture && mixture->Modified()) || (LinesModified && LinesModified());
    if (!changed) {
      // Nothing to write: the file on disk is the project.
    } else if (Global::CalculationInProgress()) {
      // The calculation reads the model that a save would walk.
      reply = "n";
    } else if (m_document.FileName.empty()) {
      // Only the user can name it.
      reply = "n";
      if (BringToFront) BringToFront();
    } else {
      try {
        // As File > Save: the windows' settings and the lines window's
        // lines go into the file with the model.
        m_document.SaveMixtureTo(m_document.FileName);
        LogLine("Saved " + m_document.FileName + " at the request of " + requester);
      } catch (const std::exception& e) {
        reply = "n";
        LogLine("Could not save " + m_document.FileName + " at the request of " + requester + ": " +
                e.what());
      }
    }
  }
  IPCcompat::Send3(requester, reply, own, data);
}

bool TIPCRequests::MayLoadNow() const {
  return !Global::CalculationInProgress() && !SlaveEdit::Waiting() && !m_running &&
         (!WindowsIdle || WindowsIdle());
}

bool TIPCRequests::RunHeld() {
  while (!m_held.empty() && MayLoadNow()) {
    const THeldLoad load = m_held.front();
    m_held.pop_front();
    m_running = true;
    struct TEnd {
      bool& running;
      ~TEnd() { running = false; }
    } end{m_running};
    Load(load);
  }
  return !m_held.empty();
}

void TIPCRequests::Load(const THeldLoad& load) {
  if (BringToFront) BringToFront();
  TMixture* before = m_document.Mixture();
  const bool changed = before && before->Modified();
  try {
    if (!m_document.OKToChange(true, false)) return;
    m_document.LoadFile(load.FileName, false);
    TMixture* m = m_document.Mixture();
    Global::ConsiderReplot(!m || m->NSpecies == 0, true);
    const int32_t line = IPCRequests::LineOf(load.Line);
    if (line > 0 && GotoLine) GotoLine(line);
  } catch (const std::exception& e) {
    // The answer to the question was for a project that did not come.
    if (changed && m_document.Mixture() == before) before->SetThisModified(true);
    m_document.HandleException(e);
  }
}

void TIPCRequests::ShowLine(int32_t line) {
  if (line <= 0) return;
  TLinesModel* model = LineWindow::WindowModelHook ? LineWindow::WindowModelHook() : nullptr;
  if (!model) return;
  const double position = model->HighlightRow(line);
  TMixture* mixture = m_document.Mixture();
  if (mixture && mixture->GetFlag(TMixture::sAutoReplot) && std::isfinite(position) &&
      PlotForm::CentrePlotHook)
    PlotForm::CentrePlotHook(position, mixture->GetEUnits());
}
