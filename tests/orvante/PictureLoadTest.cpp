// Pictures reaching the overlay collection: picture files the experimental
// loaders refuse, the clipboard, and the images of PDF documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"

namespace {

// Encodes one uniform mid-grey w × h picture in memory. The error manager is libjpeg's standard
// one, which ends the process on a fatal error, so there is no failure result to check here.
std::string Jpeg(int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself. Both variables hold
  // the final result only after jpeg_finish_compress, so they must not be read earlier.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults are derived from in_color_space, so the colour space has to be set before this
  // call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(size_t(w), 128);
  // The library advances next_scanline with each row written; the same row buffer serves for the
  // whole height.
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&c);
  // Destroying the compressor does not release the output buffer. It came from malloc and belongs
  // to the caller, hence the copy into s first.
  std::free(out);
  return s;
}

// A 24-bit BMP of w × h white pixels.
std::string Bmp(int w, int h) {
  // BMP rows are padded to a multiple of four bytes: for w = 5, (120 + 31) / 32 * 4 = 16 bytes
  // hold 15 bytes of colour.
  const size_t stride = (size_t(w) * 24 + 31) / 32 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header. Everything is filled with 0xFF to
  // make the pixels white, and the header part is zeroed again below; 5 × 2 gives 54 + 32 = 86
  // bytes.
  std::string s(54 + stride * size_t(h), char(0xFF));
  // Stores the n low bytes of v at offset `at`, lowest byte first as BMP requires, whatever the
  // byte order of the machine.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int k = 0; k < n; ++k)
      s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
  };
  // Header fields not set below stay 0, which for the compression field means uncompressed pixels.
  std::fill(s.begin(), s.begin() + 54, '\0');
  s[0] = 'B';
  s[1] = 'M';
  put(2, uint32_t(s.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  return s;
}

TRaster Grey(int w, int h) {
  TRaster r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r.SetPixel(x, y, 90, 90, 90);
  return r;
}

// A PDF document whose one page shows the named 2 × 2 grey images.
std::string Pdf(const std::vector<std::string>& names) {
  // A body's position fixes its object number, index + 1: catalog 1, page tree 2, page 3, content
  // stream 4, images from 5 on. The references written into the texts rely on this order.
  std::vector<std::string> bodies;
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  bodies.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects;
  for (size_t k = 0; k < names.size(); ++k)
    xobjects += "/X" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R ";
  bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << " +
                   xobjects + ">> >> >>");
  std::string content;
  for (size_t k = 0; k < names.size(); ++k)
    content += "/X" + std::to_string(k) + " Do\n";
  // The length counts the content alone, not the newline before endstream; one image gives "/X0
  // Do\n", 7 bytes.
  bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                   "\nendstream");
  for (const std::string& name : names) {
    // One byte per pixel, four in all, matching the /Length 4 written below.
    const std::string data = "\x10\x20\x30\x40";
    // An empty name leaves the /Name entry out altogether, which gives an unnamed image.
    bodies.push_back("<< /Type /XObject /Subtype /Image" +
                     (name.empty() ? std::string() : " /Name /" + name) +
                     " /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 "
                     ">>\nstream\n" +
                     data + "\nendstream");
  }
  std::string s = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended, so it is the byte position at which "N 0 obj" starts.
    offsets.push_back(s.size());
    s += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = s.size();
  s += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char b[32];
    // A cross-reference entry must be exactly 20 bytes long, since readers find entries by
    // multiplication; the blank before the newline makes up the last byte.
    std::snprintf(b, sizeof b, "%010lld 00000 n \n", (long long)o);
    s += b;
  }
  s += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return s;
}

// The collection starts out null. The memory clipboard outlives a single test, so the destructor
// empties it to keep one test's picture from reaching the next.
struct PictureLoadTest : testing::Test {
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "h74_pictures";
  std::unique_ptr<TOverlays> o;
  PictureLoadTest() { std::filesystem::create_directories(dir); }
  ~PictureLoadTest() override { Clipboard::MemoryClipboard().Clear(); }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a loader opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The collection pointer itself is handed over, so a load can fill in a null one; an empty path
  // stands for the clipboard.
  bool Add(const std::string& path, bool add = true) {
    return Overlay::AddToOverlay(o, path, add, TResonanceUnits::cm1, false,
                                 TIntensityUnits::Arbitrary);
  }
};

TEST_F(PictureLoadTest, PictureFilesLoadAfterTheTraceLoadersRefuseThem) {
  struct Case {
    std::string name, bytes;
    int w, h;
  };
  // Width and height differ in each case, so exchanging them would show.
  const Case cases[] = {{"p.png", PngEncode(Grey(7, 3)), 7, 3},
                        {"p.jpg", Jpeg(9, 4), 9, 4},
                        {"p.bmp", Bmp(5, 2), 5, 2},
                        // The header on one line: a line of two numbers alone
                        // would be a point to the text loaders.
                        {"p.pbm", "P4 8 2\n\xF0\x0F", 8, 2}};
  for (const Case& c : cases) {
    // Back to null for each file: the load has to make the collection, and the count of 1 belongs
    // to this file alone.
    o.reset();
    const std::string path = File(c.name, c.bytes);
    LogCapture log;
    ASSERT_TRUE(Add(path, false)) << c.name;
    ASSERT_EQ(o->NPlots(), 1) << c.name << log.Text();
    auto* b = dynamic_cast<TBitmapPlot*>(o->GetPlot(0));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->GetName(), c.name);
    EXPECT_EQ(b->GetComment(), path);
    EXPECT_EQ(b->GetPicture().Width(), c.w);
    EXPECT_EQ(b->GetPicture().Height(), c.h);
    EXPECT_EQ(b->GetPicture().Kind, TGraphicKind::gkBitmap);
    EXPECT_EQ(b->GetSetting(TBitmapPlot::sXpixel2), c.w);
  }
  // Made beforehand, because the plots are counted after a load that fails and so may not have
  // made a collection.
  o.reset(TMNode::New<TOverlays>(nullptr));
  const std::string bad = File("p.gif", "GIF89a\x01\x02");
  EXPECT_EQ(Message([&] { Add(bad); }), "Overlay Load from " + bad + " failed");
  EXPECT_EQ(o->NPlots(), 0);
}

TEST_F(PictureLoadTest, Clipboard) {
  o.reset(TMNode::New<TOverlays>(nullptr));
  TMemoryClipboard& clip = Clipboard::MemoryClipboard();
  clip.Clear();
  // Text makes the clipboard non-empty without offering a picture.
  clip.SetText("no picture here");
  {
    LogCapture log;
    EXPECT_EQ(Message([&] { Add(""); }), "Overlay Load from clipboard failed");
    EXPECT_NE(log.Text().find("No valid picture formats on clipboard"), std::string::npos)
        << log.Text();
    EXPECT_EQ(o->NPlots(), 0);
  }
  clip.Clear();
  const std::string png = PngEncode(Grey(6, 2));
  clip.SetData(ExpBitmap::PngFormat(), png.data(), png.size());
  Add("");
  ASSERT_EQ(o->NPlots(), 1);
  auto* b = dynamic_cast<TBitmapPlot*>(o->GetPlot(0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetPicture().Width(), 6);
  EXPECT_EQ(b->GetName(), "1"); // the owner's component count
}

TEST_F(PictureLoadTest, CopiedPictureGoesAsABitmapAndLoadsBack) {
  o.reset(TMNode::New<TOverlays>(nullptr));
  // With the collection as its owner the plot already counts as plot 0, so the clipboard load
  // further down brings the count to 2 and lands at index 1.
  auto* b = TMNode::New<TBitmapPlot>(o.get());
  TPicture p;
  p.Kind = TGraphicKind::gkBitmap;
  p.Raster = TRaster(5, 3);
  // Red grows along x (0 to 160) and green along y (0 to 140), with blue fixed at 9, so mirrored
  // rows or columns and swapped channels would all change the pixels.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      p.Raster.SetPixel(x, y, uint8_t(40 * x), uint8_t(70 * y), 9);
  b->SetPicture(p);
  b->CopyToClipboard(false, nullptr);
  TMemoryStream data;
  // Reads the bitmap format directly, apart from the overlay loader, so a fault in writing can be
  // told from one in loading.
  ASSERT_TRUE(Clipboard::MemoryClipboard().GetData(ExpBitmap::BitmapFormat(), data));
  const TPicture back = ExpBitmap::ReadBMP(data.DataString());
  EXPECT_EQ(back.Raster.Pixels, p.Raster.Pixels);
  // The clipboard load prefers it.
  Add("");
  ASSERT_EQ(o->NPlots(), 2);
  EXPECT_EQ(dynamic_cast<TBitmapPlot*>(o->GetPlot(1))->GetPicture().Raster.Pixels, p.Raster.Pixels);
}

TEST_F(PictureLoadTest, PdfImagesAreNamedAfterTheirDocument) {
  o.reset(TMNode::New<TOverlays>(nullptr));
  const std::string a = File("a.pdf", Pdf({"Im1"})), b = File("b.pdf", Pdf({"Im1"}));
  Add(a);
  Add(b);
  Add(a);
  ASSERT_EQ(o->NPlots(), 3);
  EXPECT_EQ(o->GetPlot(0)->GetName(), "a.pdf-Im1");
  EXPECT_EQ(o->GetPlot(1)->GetName(), "b.pdf-Im1");
  // The third has the same name: the count of components goes behind it.
  EXPECT_EQ(o->GetPlot(2)->GetName(), "a.pdf-Im1-3");
  auto* picture = dynamic_cast<TBitmapPlot*>(o->GetPlot(0));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetPicture().Width(), 2);
  const std::string unnamed = File("c.pdf", Pdf({""}));
  // With no image name the count follows the file name directly; it includes the new plot, hence 4
  // for the fourth.
  Add(unnamed);
  EXPECT_EQ(o->GetPlot(3)->GetName(), "c.pdf-4");
}

TEST_F(PictureLoadTest, AtMostFiftyPicturesAndOneLineForTheRest) {
  std::vector<std::string> names;
  for (int k = 0; k < 60; ++k)
    names.push_back("Im" + std::to_string(k));
  const std::string many = File("many.pdf", Pdf(names));
  LogCapture log;
  ASSERT_TRUE(Add(many, false));
  EXPECT_EQ(o->NPlots(), 50);
  // The whole log is compared, so a line for each omitted image would fail: 60 images less the 50
  // loaded leaves the 10 reported.
  EXPECT_EQ(log.Text(), "many.pdf: 0 image(s) could not be read, 10 left out beyond 50 pictures\n");
}

} // namespace
