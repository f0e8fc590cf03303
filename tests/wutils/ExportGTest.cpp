/*
 * Checks what the stream canvas classes have in common whatever their format: their list and
 * lookup by file extension, how a failing stream comes out of an export, and that degenerate
 * polylines leave no trace. The last two tests loop over kVector, whose order the dialog list must
 * also follow. To compare two runs they take the file through Content, which narrows a slide
 * archive to the slide itself.
 */
#include "wutils/ExportG.h"

#include <gtest/gtest.h>

#include "tests/wutils/ExportFixture.h"
#include "utils/UCompat.h"
#include "utils/ZipLoader.h"

using namespace ExportFixture;

namespace {

// Takes the first Limit bytes, then fails every write.
class TFailingStream : public TMemoryStream {
public:
  explicit TFailingStream(int64_t Limit) : m_limit(Limit) {}
  // Nothing is thrown here: the short count returned has to become EStreamError further up. With a
  // limit of 1000 and 990 bytes held, a write of 50 stores 10 and returns 10.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, m_limit - Size());
    return TMemoryStream::Write(Buffer, std::min(Count, room));
  }

private:
  int64_t m_limit;
};

const TStreamCanvasClass* const kVector[] = {&ExportG::SVGCanvasClass, &ExportG::XFigCanvasClass,
                                             &ExportG::EMFCanvasClass, &ExportG::WMFCanvasClass,
                                             &ExportG::PPTXCanvasClass};

// What a drawing leaves in the file: for the slides, the slide part (the
// archive's dates may differ between two runs).
std::string Content(const TStreamCanvasClass& cls, const std::string& file) {
  if (&cls != &ExportG::PPTXCanvasClass) return file;
  TMemoryStream s(file);
  TZipFileLoader zip(&s);
  // An unreadable archive gives an empty string, so callers must test for empty before comparing,
  // or two broken files would pass as equal.
  if (!zip.ReadHeader() || !zip.FindFile("ppt/slides/slide1.xml")) return {};
  return zip.ReadMember();
}

} // namespace

TEST(ExportG, StreamCanvasClassesForTheExportDialog) {
  const auto classes = ExportG::StreamCanvasClasses();
  ASSERT_EQ(classes.size(), 6u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(classes[i], kVector[i]);
  EXPECT_EQ(classes[5], &TTextCanvas::Class);
  for (const auto* c : classes) {
    EXPECT_STRNE(c->Description, "") << c->Name;
    EXPECT_EQ(std::string(c->Mask), std::string("*") + c->Extension) << c->Name;
    EXPECT_EQ(&ExportG::GetStreamCanvasClassFromFileName(std::string("plot") + c->Extension), c);
  }
}

TEST(ExportG, AStreamThatFailsPartWayRaisesOutOfTheExport) {
  for (const auto* cls : kVector) {
    TFailingStream s(1000);
    auto canvas = cls->Create(&s, PageW, PageH);
    EXPECT_THROW(Draw(*canvas), EStreamError) << cls->Name;
    // Exactly the limit: the write that crossed it was partly stored and nothing was added
    // afterwards.
    EXPECT_EQ(s.Size(), 1000) << cls->Name;
  }
}

TEST(ExportG, PolylinesOfFewerThanTwoPointsWriteNothing) {
  const TDevPoint one[1] = {{100, 100}};
  for (const auto* cls : kVector) {
    std::string files[2];
    // Pass 0 is the reference page with just a pen and a brush set; pass 1 adds the short shapes.
    for (int withShort = 0; withShort < 2; ++withShort) {
      TMemoryStream s;
      auto canvas = cls->Create(&s, PageW, PageH);
      canvas->BeginPage();
      canvas->SetPen(DefaultPenColour[1], 1, 2);
      canvas->SetBrush(DefaultPenColour[2]);
      if (withShort) {
        canvas->Polyline({});
        canvas->Polyline(one);
        canvas->Polygon(one, true);
        canvas->Polygon({}, false);
      }
      canvas->EndPage();
      files[withShort] = Content(*cls, s.DataString());
    }
    EXPECT_FALSE(files[0].empty()) << cls->Name;
    EXPECT_EQ(files[1], files[0]) << cls->Name;
  }
}
