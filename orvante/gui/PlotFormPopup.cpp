// The shell of the plot window's overlay menu: the overlay (or none) it acts
// on and the click's position in that overlay's units, the graph's own
// commands appended once, and the menu popped up at the cursor without
// waiting, so that the window goes on and tests can read the open menu.
#include <QCursor>
#include <QMenu>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/gui/GraphD.h"

void TPlotForm::PopulateGPopup(TPlot* plot) {
  m_popupPlot = plot;
  if (plot && m_simulation)
    m_popupPosition =
        double(Units::Convert(m_g->MouseX(), m_simulation->GetUnits(TSimulation::sPlotUnits),
                              plot->GetUnits(TPlot::sUnits)));
  if (!m_popupStuffed) {
    if (!m_overlayPopupMenu->isEmpty()) m_overlayPopupMenu->addSeparator();
    m_g->StuffPopupMenu(*m_overlayPopupMenu);
    m_popupStuffed = true;
  }
  m_overlayPopupMenu->popup(QCursor::pos());
}
