// The overlays window's file and clipboard commands: open and save overlay
// files, add data files (by a button or dropped), paste, export one overlay,
// copy overlays and their marked peaks, clear peaks.
#include <cstdio>
#include <filesystem>

#include <QBuffer>
#include <QImageWriter>
#include <QToolButton>

#include "lutils/ExpPlotLoader.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/OverlayForm.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// The result keeps its dot: "scan.dat" gives ".dat", and a name without an extension gives an
// empty text. Comparisons must therefore include the dot.
std::string Extension(const std::string& fileName) {
  return std::filesystem::path(fileName).extension().string();
}

// The image kind's standard extension and dialog filter.
struct TImageKind {
  // Written without the dot, unlike the result of the Extension function above.
  const char* Extension;
  const char* Filter;
  const char* Format; // for QImageWriter
};
TImageKind ImageKindOf(TGraphicKind kind) {
  switch (kind) {
  case TGraphicKind::gkJPEG:
    return {"jpg", "JPEG Image File (*.jpg)|*.jpg;*.jpeg", "JPEG"};
  case TGraphicKind::gkBitmap:
    return {"bmp", "Bitmaps (*.bmp)|*.bmp", "BMP"};
  case TGraphicKind::gkPBM:
    return {"pbm", "Portable Bitmaps (*.pbm)|*.pbm", "PBM"};
  // Every kind not listed is written as PNG.
  default:
    return {"png", "Portable Network Graphics (*.png)|*.png", "PNG"};
  }
}

// True also for anything that is not a TStreamableMNode, a null node included. The export relies
// on this before its unchecked cast.
bool HasNoFileForm(const TMNode* node) {
  return dynamic_cast<const TCalculatedChannel*>(node) || dynamic_cast<const TLoomisWood*>(node) ||
         dynamic_cast<const TVariables*>(node) || !dynamic_cast<const TStreamableMNode*>(node);
}

} // namespace

void TOverlayForm::OpenButtonClick() {
  OpenDialog.Title = "Open";
  OpenDialog.Filter = "Overlays (*.ovr)|*.ovr|Text Files (*.dat)|*.dat";
  OpenDialog.Options.DefaultExt = ".ovr";
  std::vector<std::string> files;
  if (!Prompts::Current().ChooseOpenFiles(OpenDialog.Title, OpenDialog.Filter, OpenDialog.Options,
                                          files) ||
      files.empty())
    return;
  // Only the first chosen file is opened, even if the dialog returned several.
  Global::LoadGeneralFile(files[0], false, true, MainUnits());
  auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  Global::ConsiderReplot(!m || m->NSpecies == 0, true);
  // Loading may have put another collection in place, so the window moves to it; an unchanged one
  // is not set again.
  if (auto* o = Global::GlobalOverlays(); o && o != BaseNode) SetBaseNode(o);
}

void TOverlayForm::SaveButtonClick(TMNode* sender) {
  // A sender that is null or no collection falls back to the window's own.
  auto* o = dynamic_cast<TOverlays*>(sender);
  if (!o) o = Overlays();
  if (!o) return;
  // An empty name or the default "Overlays" means no file name has been chosen yet. The collection
  // is passed on, so Save As writes this one and not the window's.
  if (o->GetName().empty() || o->GetName() == "Overlays") {
    SaveAsButtonClick(o);
    return;
  }
  // Directory and name are joined as they are, so FileDirectory must end with its own separator.
  o->SaveToFile(o->FileDirectory + o->GetName());
}

void TOverlayForm::SaveAsButtonClick(TMNode* sender) {
  SaveDialog.Title = "Save As";
  SaveDialog.Filter = "Overlays (*.ovr)|*.ovr|Text Files (*.dat)|*.dat|All Files (*.*)|*.*;*";
  SaveDialog.Options.DefaultExt = "ovr";
  SaveDialog.Options.FilterIndex = 1;
  SaveDialog.Options.OverwritePrompt = true;
  auto* o = dynamic_cast<TOverlays*>(sender);
  if (!o) o = Overlays();
  if (o) {
    // Goes into the dialog as the proposed name and comes back as the chosen one.
    std::string name = o->FileDirectory + o->GetName();
    if (Prompts::Current().ChooseSaveFileAs(SaveDialog.Title, SaveDialog.Filter, SaveDialog.Options,
                                            name)) {
      // A project file is the main window's to write, in any letter case.
      if (OverlayTools::SaveAsRefused(name))
        throw EReportException(OverlayTools::SaveAsRefusedText);
      o->SaveToFile(name);
    }
  }
  // Runs after a cancelled dialog too, but not after a refused name or a failed save, which leave
  // by exception.
  Restuff();
}

void TOverlayForm::PasteOverlayButtonClick() {
  // The main window does the pasting; without one nothing is pasted, and only the collection is
  // brought up to date below.
  if (TMainForm* main = OrvanteGui::MainForm()) main->PasteAnotherItemClick(nullptr);
  if (auto* o = Global::GlobalOverlays(); o && o != BaseNode) SetBaseNode(o);
}

void TOverlayForm::AddOpenButtonClick() {
  OpenPictureDialog.Title = "Add Overlay";
  OpenPictureDialog.Filter = "Data File (*.dat)|*.dat|Overlay File (*.ovr)|*.ovr|" +
                             ExpPlotLoader::PlotLoaderFilter() + "All Files (*.*)|" + "*";
  std::vector<std::string> files;
  if (!Prompts::Current().ChooseOpenFiles(OpenPictureDialog.Title, OpenPictureDialog.Filter,
                                          OpenPictureDialog.Options, files))
    return;
  // Files are added in the order chosen, so the last one ends up current. An exception from one
  // stops those after it.
  for (const std::string& f : files)
    AddOverlayFile(f);
}

void TOverlayForm::AddOverlayFile(const std::string& fileName) {
  Global::AddOverlay(fileName, true, MainUnits());
  if (TMNode* o = Global::GlobalOverlays()) {
    SetBaseNode(o);
    if (ActiveObject->count() > 0) {
      // The last entry of the list is taken as the overlay just added.
      ActiveObject->setCurrentIndex(ActiveObject->count() - 1);
      // QComboBox sends no activated signal for an index set by the program, so the handler is
      // called directly.
      ComboBoxChange(ActiveObject);
    }
  }
}

void TOverlayForm::FormDropFiles(const std::vector<std::string>& fileNames) {
  for (const std::string& f : fileNames)
    AddOverlayFile(f);
}

void TOverlayForm::ExportCurrentButtonClick() {
  TMNode* node = CurrentMNode;
  if (!node) return;
  // A picture is exported as an image of its own kind, apart from the overlay and text forms
  // further down.
  if (auto* picture = dynamic_cast<TBitmapPlot*>(node)) {
    const TPicture& pic = picture->GetPicture();
    if (!pic.HasGraphic())
      throw EReportException(picture->GetName() + " holds no picture to export");
    const TImageKind kind = ImageKindOf(pic.Kind);
    SavePictureDialog.Title = "Export Picture";
    SavePictureDialog.Filter = kind.Filter;
    SavePictureDialog.Options.DefaultExt = kind.Extension;
    SavePictureDialog.Options.OverwritePrompt = true;
    std::string name = picture->GetName();
    if (!Prompts::Current().ChooseSaveFileAs(SavePictureDialog.Title, SavePictureDialog.Filter,
                                             SavePictureDialog.Options, name))
      return;
    const QImage image = TPicturePane::PictureImage(pic);
    // The format is given explicitly, so the picture's kind decides what is written, whatever
    // extension was typed.
    QImageWriter writer(QString::fromStdString(name), kind.Format);
    if (!writer.write(image)) {
      // A failed write can leave part of a file behind, so it is removed before the error is
      // raised.
      std::remove(name.c_str());
      throw EInOutError("Cannot write " + name + ": " + writer.errorString().toStdString());
    }
    return;
  }
  SaveDialog.Title = "Export";
  SaveDialog.Filter = "Overlays (*.ovr)|*.ovr|Text Files (*.dat)|*.dat|All Files (*.*)|*.*;*";
  SaveDialog.Options.DefaultExt = "dat";
  SaveDialog.Options.FilterIndex = 2;
  SaveDialog.Options.OverwritePrompt = true;
  std::string name = node->GetName();
  if (!Prompts::Current().ChooseSaveFileAs(SaveDialog.Title, SaveDialog.Filter, SaveDialog.Options,
                                           name))
    return;
  // The extension of the final name decides the form, not the filter picked in the dialog:
  // "scan.ovr" is saved as an overlay even under the text filter.
  const std::string ext = Extension(name);
  // Always throws, so the code after a call can count on the refused case being gone. A node
  // without a name is described by its class.
  const auto refuse = [&] {
    const std::string what = node->GetName().empty() ? node->DisplayClassName() : node->GetName();
    throw EReportException(what + " cannot be exported as " +
                           (ext.empty() ? std::string("a file without extension") : ext));
  };
  if (SameText(ext, ".ovr")) {
    // A collection is saved whole; a node of its own kind only as itself.
    if (HasNoFileForm(node)) refuse();
    // The cast holds because HasNoFileForm has refused every node that is not streamable.
    static_cast<TStreamableMNode*>(node)->SaveToFile(name);
    return;
  }
  // The text form is made first, so a node without one leaves no file (and
  // an existing file stays as it was).
  TMemoryStream text;
  if (!node->SimpleSaveToStream(text, false) || text.DataString().empty()) refuse();
  TFileStream file(name, fmCreate);
  file.WriteString(text.DataString());
}

void TOverlayForm::CopyItemsToClipboard(bool withLinked) {
  // One item or none selected copies the current node; a larger selection goes to the base, the
  // only path where withLinked counts.
  if (CurrentMNode && SelectedCount() <= 1) {
    // Holds the clipboard open for the whole block, so the PNG data and the node's own forms are
    // put there in one session.
    Clipboard::TOpen open;
    if (auto* picture = dynamic_cast<TBitmapPlot*>(CurrentMNode);
        picture && picture->GetPicture().HasGraphic() &&
        picture->GetPicture().Kind == TGraphicKind::gkPNG) {
      const std::string png = PngEncode(picture->GetPicture().Raster);
      // The length is passed along because PNG data can contain zero bytes.
      Clipboard::Current().SetData(ExpBitmap::PngFormat(), png.data(), png.size());
    }
    // A picture adds its bitmap in front of the node itself.
    CurrentMNode->CopyToClipboard(false, nullptr);
    return;
  }
  TConstantsForm::CopyItemsToClipboard(withLinked);
}

void TOverlayForm::CopyPeaksButtonClick() {
  TMNode* node = CurrentMNode;
  if (!node) return;
  if (!dynamic_cast<TOverlays*>(node) && !dynamic_cast<TPlot*>(node)) return;
  // Made before the clipboard is opened, so an error while collecting the peaks leaves its
  // contents alone.
  const std::string text = OverlayTools::CopyPeaksText(node);
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}

void TOverlayForm::ClearPlotPeaksButtonClick() {
  TMNode* node = CurrentMNode;
  int32_t plots = 0;
  if (OverlayTools::PeaksToClear(node, plots) > 0) {
    // Marked peaks have no undo: ask first.
    if (!Prompts::Current().ConfirmYesNo(OverlayTools::ClearPeaksQuestion(node), false)) return;
    if (auto* o = dynamic_cast<TOverlays*>(node)) {
      // Plots already being destroyed are left out.
      for (int32_t i = 0; i < o->NPlots(); ++i)
        if (!o->GetPlot(i)->Destroying()) o->GetPlot(i)->Peaks().Clear();
    } else if (auto* p = dynamic_cast<TPlot*>(node)) {
      p->Peaks().Clear();
    }
  }
  // Also reached when there was nothing to clear. ShowItem then marks the plot as pending, so the
  // pane is redrawn without the peaks.
  ReshowCurrent();
}
