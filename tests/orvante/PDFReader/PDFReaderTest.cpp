/*
 * Small PDF documents are assembled in memory, read with TPDFReader, and the images that come back
 * are compared byte for byte with results worked out by hand. TPdf turns a list of object bodies
 * into a file with offsets, and Document fills it with a fixed two-page sample whose objects refer
 * to one another by literal number, so the order in which bodies are added matters. Images
 * collects what the reader passes to its callback as TImage values, and Expected holds the same
 * list for the sample. The tests then vary the input: rewrites by qpdf, damaged tables and
 * truncation, objects with false claims, and single images in various sample formats.
 */
#include "orvante/PDFReader/PDFReader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"

namespace {

// A PDF document written object by object, with a classic cross-reference
// table. Object n is Bodies[n - 1].
struct TPdf {
  std::vector<std::string> Bodies;
  std::string TrailerExtra;
  int64_t XrefShift = 0; // added to every offset of the table
  bool PrevLoop = false; // the trailer's /Prev names the table itself

  // Returns the number of the new object, counted from 1. References such as "7 0 R" are typed
  // into the bodies by hand, so adding a body in the middle shifts the later objects and breaks
  // them.
  int Add(const std::string& Body) {
    Bodies.push_back(Body);
    return int(Bodies.size());
  }
  // /Length counts the data alone, not the newline before "endstream". It is written after Dict,
  // so when Dict brings its own /Length the true one is the last of the two; a test below relies
  // on that.
  static std::string Stream(const std::string& Dict, const std::string& Data) {
    return "<<" + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream";
  }
  // An object's offset is the length of the text just before the object is appended. The header
  // takes 15 bytes, so object 1 starts at 15, and XrefShift = 7 makes the table say 0000000022.
  std::string Build() const {
    std::string s = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < Bodies.size(); ++i) {
      offsets.push_back(s.size());
      s += std::to_string(i + 1) + " 0 obj\n" + Bodies[i] + "\nendobj\n";
    }
    const size_t xref = s.size();
    // The table has one entry more than there are bodies, because entry 0 is the head of the free
    // list.
    s += "xref\n0 " + std::to_string(Bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char b[32];
      // An entry must be exactly 20 bytes, since readers may compute its place from the object
      // number; the blank before the newline is part of that count.
      std::snprintf(b, sizeof b, "%010lld 00000 n \n", (long long)(int64_t(o) + XrefShift));
      s += b;
    }
    // The catalog must be the first body, as /Root names object 1. The startxref value is not
    // shifted, so with a wrong table the reader still finds the table itself and fails on its
    // entries.
    s += "trailer\n<< /Size " + std::to_string(Bodies.size() + 1) + " /Root 1 0 R" +
         (PrevLoop ? " /Prev " + std::to_string(xref) : std::string()) + TrailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
  }
};

// Produces a zlib stream, the form that /FlateDecode holds. n goes in as the capacity of the
// buffer and comes back as the compressed length, hence the resize afterwards.
std::string Deflate(const std::string& s) {
  uLongf n = compressBound(uLong(s.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()),
            uLong(s.size()), 9);
  out.resize(n);
  return out;
}

// Takes ints so that values above 127 can be written without a narrowing error. The result may
// contain zero bytes, which std::string keeps, unlike a plain literal converted to a string.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b)
    s += char(c);
  return s;
}

// An 8 x 8 gray JPEG made by libjpeg.
std::string MakeJpeg() {
  // The same library and the same pixels give the same bytes, so Document can embed one call's
  // result and Expected can compare against another's.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With mem null, libjpeg allocates the output buffer and updates mem and size.
  // jpeg_destroy_compress does not release it, so it is copied out and then freed here.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so in_color_space has to be set before this
  // call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[8];
  for (int y = 0; y < 8; ++y) {
    // The largest sample is 7 * 30 + 7 = 217, so nothing wraps in a byte.
    for (int x = 0; x < 8; ++x)
      row[x] = (unsigned char)(x * 30 + y);
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// Equality covers name, extension and data, so comparing two vectors of these also checks the
// number and order of the images.
struct TImage {
  std::string Name, Extension, Data;
  bool operator==(const TImage&) const = default;
};
// Used by gtest in failure messages; it prints the size of the data instead of the bytes, e.g.
// Im1.pbm[23].
std::ostream& operator<<(std::ostream& o, const TImage& i) {
  return o << i.Name << i.Extension << "[" << i.Data.size() << "]";
}

// Twelve samples, row by row, from 0 to 11 * 20 = 220.
std::string Gray4x3() {
  std::string g;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      g += char((r * 4 + c) * 20);
  return g;
}

// The expected images of the document below, in page order.
std::vector<TImage> Expected() {
  // The order is that of drawing in the content streams, which puts the two inline images before
  // Im5. Im1 is drawn on both pages and in the form but is listed once. Im9 is missing because it
  // is reached only as the soft mask of Im8.
  return {
      {"Im1", ".pbm", "P5\n4 3\n255\n" + Gray4x3()},
      // One bit: a PBM bit is 1 for black; sample 0 is black by default.
      {"Im2", ".pbm", "P4\n8 2\n" + Bytes({0x4D, 0xB2})},
      {"Im3", ".pbm", "P4\n8 2\n" + Bytes({0xB2, 0x4D})}, // /Decode [1 0]
      {"Im4", ".pbm", "P4\n8 2\n" + Bytes({0x0F, 0xF0})}, // a mask paints its 0 samples
      // Inline images have no name; the second's colour space is the page's.
      {"", ".pbm", "P5\n1 1\n255\n" + Bytes({1})},
      {"", ".pbm", "P5\n2 1\n255\n" + Bytes({10, 11})},
      {"Im5", ".pbm", "P6\n2 2\n255\n" + Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30})},
      {"Im6", ".pbm", "P6\n3 1\n255\n" + Bytes({0, 0, 255, 255, 0, 0, 0, 255, 0})},
      {"Im7", ".jpg", MakeJpeg()},
      {"Im8", ".pbm", "P6\n1 1\n255\n" + Bytes({1, 2, 3})},
  };
}

// The default value of all members gives the plain document that Expected describes.
struct TOptions {
  std::string Im1Dict;     // added to the first image's dictionary
  std::string ExtraImages; // further XObject entries of page 1, objects from 17
  std::vector<std::string> ExtraBodies;
};

// The Add calls below fix the numbering: 1 catalog, 2 page tree, 3 and 4 pages, 5 and 6 their
// contents, 7 to 16 images and the form. Extra bodies follow from 17.
TPdf Document(const TOptions& o = {}) {
  TPdf p;
  p.Add("<< /Type /Catalog /Pages 2 0 R >>");
  p.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  p.Add("<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /ColorSpace << /CS0 "
        "/DeviceGray >> /XObject << /Im1 7 0 R "
        "/Im2 8 0 R /Im3 9 0 R /Im4 10 0 R /Im5 11 0 R " +
        o.ExtraImages + ">> >> >>");
  p.Add("<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /XObject << /Im6 12 0 R "
        "/Im7 13 0 R /Fm1 14 0 R /Im1 7 0 R >> >> >>");
  // The second inline image is hex text, 0A0B for the samples 10 and 11, and its colour space /CS0
  // can be resolved only through the resources of this page.
  p.Add(TPdf::Stream(
      "", "q 40 0 0 30 0 0 cm /Im1 Do Q q 8 0 0 2 0 40 cm /Im2 Do Q /Im3 Do /Im4 Do\n"
          "BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI BI /W 2 /H 1 /CS /CS0 /BPC 8 /F /AHx ID "
          "0A0B> EI /Im5 Do"));
  // Im1 is drawn again here and once more inside Fm1, so reporting an image per use would return
  // it three times. Im8 takes its place in the order from the point where Fm1 is drawn.
  p.Add(TPdf::Stream("", "q 30 0 0 10 0 0 cm /Im6 Do Q (/Im1 Do) Tj /Im7 Do /Fm1 Do "
                         "q 10 0 0 10 50 50 cm /Im1 Do Q"));
  const std::string image = " /Type /XObject /Subtype /Image";
  p.Add(TPdf::Stream(image +
                         " /Name /Im1 /Width 4 /Height 3 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Filter /FlateDecode" +
                         o.Im1Dict,
                     Deflate(Gray4x3())));
  p.Add(TPdf::Stream(image + " /Name /Im2 /Width 8 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 1",
                     Bytes({0xB2, 0x4D})));
  p.Add(TPdf::Stream(image + " /Name /Im3 /Width 8 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 1 /Decode [1 0]",
                     Bytes({0xB2, 0x4D})));
  p.Add(
      TPdf::Stream(image + " /Name /Im4 /Width 8 /Height 2 /ImageMask true", Bytes({0xF0, 0x0F})));
  p.Add(TPdf::Stream(image + " /Name /Im5 /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Filter /ASCIIHexDecode",
                     "FF0000 00FF00\n0000FF 0A141E>"));
  // Indices 2 0 1, run-length coded as one literal run.
  p.Add(TPdf::Stream(image + " /Name /Im6 /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 2 "
                             "<FF0000 00FF00 0000FF>] /BitsPerComponent 8 /Filter "
                             "/RunLengthDecode",
                     Bytes({2, 2, 0, 1, 128})));
  p.Add(TPdf::Stream(image + " /Name /Im7 /Width 8 /Height 8 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /Filter /DCTDecode",
                     MakeJpeg()));
  // The form has its own resources, and Im8 is named nowhere else: it is found only if the reader
  // follows the form and looks names up there.
  p.Add(TPdf::Stream(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                     "/Im8 15 0 R /Im1 7 0 R >> >>",
                     "/Im8 Do /Im1 Do"));
  p.Add(TPdf::Stream(image + " /Name /Im8 /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /SMask 16 0 R",
                     Bytes({1, 2, 3})));
  p.Add(TPdf::Stream(image + " /Name /Im9 /Width 1 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                     Bytes({200})));
  // These must stay last, so that the first one becomes object 17 as ExtraImages assumes.
  for (const std::string& b : o.ExtraBodies)
    p.Add(b);
  return p;
}

// Everything to be compared is copied out inside the callback, which receives the dictionary and
// the stream by reference.
std::vector<TImage> Images(TPDFReader& r, const std::string& fileName = {}) {
  std::vector<TImage> out;
  r.ForAllImages([&](TPDFDictionary& d, TStream& s, const std::string& ext) {
    // An absent key reads as an empty string. Inline images and images without /Name therefore get
    // the name "".
    EXPECT_EQ(d.FindStr("NoSuchKey"), "");
    if (!fileName.empty()) {
      EXPECT_EQ(d.Owner().FileName(), fileName);
    }
    // The name is the /Name entry of the image's own dictionary, not the key under which the
    // page's resources list it.
    out.push_back({d.FindStr("Name"), ext, s.ReadRest()});
  });
  return out;
}

std::vector<TImage> ImagesOf(const std::string& bytes) {
  TPDFReader r("test.pdf", bytes);
  return Images(r, "test.pdf");
}

// A file that cannot be opened yields an empty string, so a missing data file shows up as a failed
// comparison.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Owns a file name in the test's temporary folder and removes the file at the end of the scope,
// also when an ASSERT leaves the test early.
struct TTemp {
  std::string Name;
  explicit TTemp(const std::string& leaf) : Name(testing::TempDir() + "/pdfreader_" + leaf) {}
  ~TTemp() { std::remove(Name.c_str()); }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before
  // qpdf opens it.
  void Write(const std::string& b) const { std::ofstream(Name, std::ios::binary) << b; }
};

bool HaveQpdf() {
  return std::system("command -v qpdf > /dev/null 2>&1") == 0;
}

int Qpdf(const std::string& args) {
  // qpdf exits 3 for warnings that it repaired.
  const int r = std::system(("qpdf " + args + " > /dev/null 2>&1").c_str());
  // -1 stands for a shell that did not exit normally, and cannot be confused with an exit status,
  // which is 0 or more.
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

} // namespace

TEST(PDFReader, EveryImageOnceInPageOrder) {
  const std::vector<TImage> got = ImagesOf(Document().Build());
  EXPECT_EQ(got, Expected());
}

// An independent program checks that the hand-written document is well formed, then rewrites it in
// layouts that TPdf cannot produce itself. The images have to survive each rewrite unchanged.
TEST(PDFReader, QpdfAcceptsTheDocumentAndItsRewritesGiveTheSameImages) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  TTemp in("in.pdf"), out("out.pdf");
  in.Write(Document().Build());
  EXPECT_EQ(Qpdf("--check " + in.Name), 0);
  for (const char* how :
       {"--object-streams=generate", "--stream-data=uncompress", "--stream-data=compress"}) {
    ASSERT_EQ(Qpdf(std::string(how) + " " + in.Name + " " + out.Name), 0) << how;
    // Reads from a file by name, whereas ImagesOf hands over the bytes.
    TPDFReader r(out.Name);
    EXPECT_EQ(Images(r, out.Name), Expected()) << how;
  }
  // Cross-reference and object streams are what the first rewrite holds.
  ASSERT_EQ(Qpdf("--object-streams=generate " + in.Name + " " + out.Name), 0);
  // Confirms that the rewrite really contains both kinds of stream; otherwise the loop above could
  // pass without having tested them.
  const std::string rewritten = ReadFile(out.Name);
  EXPECT_NE(rewritten.find("/ObjStm"), std::string::npos);
  EXPECT_NE(rewritten.find("/XRef"), std::string::npos);

  ASSERT_EQ(Qpdf("--encrypt user owner 256 -- " + in.Name + " " + out.Name), 0);
  // Both the constructor and the reading are inside the try, so the error may come from either.
  // The failure line is reached only if neither throws.
  try {
    TPDFReader r(out.Name);
    Images(r);
    ADD_FAILURE() << "an encrypted document was read";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Encrypted PDF documents are not supported");
  }
}

// The JPEG must come out byte for byte as the file it was made from, without being decoded. The
// second image is 5 x 4 RGB with the pixel (50x, 60y, 100 + x + y), at most 200, 180 and 107.
TEST(PDFReader, Img2pdfDocument) {
  TPDFReader r("data/img2pdf.pdf");
  const std::vector<TImage> got = Images(r, "data/img2pdf.pdf");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Extension, ".jpg");
  EXPECT_EQ(got[0].Data, ReadFile("data/photo.jpg"));
  std::string rgb = "P6\n5 4\n255\n";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      rgb += Bytes({50 * x, 60 * y, 100 + x + y});
  EXPECT_EQ(got[1].Extension, ".pbm");
  EXPECT_EQ(got[1].Data, rgb);
}

TEST(PDFReader, DamagedTables) {
  const std::vector<TImage> all = Expected();
  {
    // Every offset of the table wrong: the objects are found by scanning.
    TPdf p = Document();
    p.XrefShift = 7;
    LogCapture log;
    EXPECT_EQ(ImagesOf(p.Build()), all);
    EXPECT_EQ(log.Count("Rebuilding the cross-reference table"), 1);
  }
  {
    TPdf p = Document();
    // Following /Prev leads back to the same table, so the reader has to notice a table it has
    // already visited in order to finish.
    p.PrevLoop = true;
    EXPECT_EQ(ImagesOf(p.Build()), all);
  }
  {
    // Cut in half: what is left, each image as it should be, or a clean error.
    const std::string whole = Document().Build();
    // All three cuts lose the table and the trailer at the end of the file. At 200 bytes the text
    // stops inside object 3, the first page.
    for (size_t cut : {whole.size() / 2, whole.size() / 3, size_t(200)}) {
      try {
        LogCapture log;
        const std::string kept = whole.substr(0, cut);
        for (const TImage& i : ImagesOf(kept)) {
          // Inline images (no name) come whole with their page's content.
          if (i.Name.empty()) {
            EXPECT_TRUE(std::find(all.begin(), all.end(), i) != all.end()) << i;
            continue;
          }
          bool known = false;
          for (const TImage& e : all)
            if (e.Name == i.Name) {
              known = true;
              // An image whose object the cut left whole reads as it should.
              const size_t at = kept.find("/Name /" + i.Name);
              // An "endobj" after the name means that the object survived whole, and then the data
              // must match exactly. An image cut in its own data may come out different, but its
              // name must still be a known one.
              if (at != std::string::npos && kept.find("endobj", at) != std::string::npos) {
                EXPECT_EQ(i, e);
              }
            }
          EXPECT_TRUE(known) << i;
        }
      } catch (const EReportException&) {
      }
    }
  }
  {
    // Objects that never end, each running into the next: read in a time
    // that grows with the file, not with its square.
    std::string open = "%PDF-1.4\n";
    // None of these objects closes its string, array or dictionary. Parsing each one to the end of
    // the file would go over about 20000 * 20000 / 2 = 2 * 10^8 object texts. No time is asserted,
    // so a return to that shows as a very slow test. An empty result and an error are both
    // accepted.
    for (int k = 1; k <= 20000; ++k)
      open += std::to_string(k) + " 0 obj << /Subtype /Image /Type /XObject [ (text ";
    try {
      EXPECT_TRUE(ImagesOf(open).empty());
    } catch (const EReportException&) {
    }
  }
  // With no object to be found there is nothing to rebuild from, and the reader must report an
  // error instead of returning an empty list.
  for (const char* junk : {"", "not a pdf at all", "%PDF-1.4\n"}) {
    EXPECT_THROW(ImagesOf(junk), EReportException) << junk;
  }
}

TEST(PDFReader, HostileObjectsAreDroppedWithoutWhatTheyClaim) {
  std::vector<TImage> all = Expected();
  {
    // A /Length that refers to its own object: the data end at "endstream".
    TOptions o;
    o.Im1Dict = " /Length 7 0 R";
    // Im1 is object 7, which is Bodies[6].
    TPdf p = Document(o);
    // The dictionary now has two /Length entries: drop the true one.
    std::string& b = p.Bodies[6];
    // rfind picks the later of the two entries, the one that Stream wrote; the text from there up
    // to the closing brackets goes, leaving "/Length 7 0 R" as the last entry.
    b.erase(b.rfind(" /Length "), b.find(" >>\nstream") - b.rfind(" /Length "));
    EXPECT_EQ(ImagesOf(p.Build()), all);
  }
  {
    // Arrays nested 100000 deep in one image's dictionary; an image that
    // claims 10^10 pixels; a Flate stream that inflates to 64 MB for an
    // image of 12 bytes; a filter that is not built.
    TOptions o;
    // The references have to follow the order of the push_back calls below, 17 to 20.
    o.ExtraImages = "/Deep 17 0 R /Huge 18 0 R /Bomb 19 0 R /Jbig 20 0 R ";
    const std::string image = " /Type /XObject /Subtype /Image /BitsPerComponent 8";
    o.ExtraBodies.push_back(TPdf::Stream(image +
                                             " /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                             "/Junk " +
                                             std::string(100000, '[') + std::string(100000, ']'),
                                         "x"));
    // The claim is 100000 * 100000 * 3 = 3 * 10^10 bytes, while the stream inflates to just 1000.
    o.ExtraBodies.push_back(TPdf::Stream(
        image + " /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /Filter /FlateDecode",
        Deflate(std::string(1000, 'a'))));
    // 64 << 20 is 67108864 bytes, of which the image needs 4 * 3 = 12. This image is valid and
    // must be returned.
    o.ExtraBodies.push_back(TPdf::Stream(
        image + " /Name /Bomb /Width 4 /Height 3 /ColorSpace /DeviceGray /Filter /FlateDecode",
        Deflate(std::string(64 << 20, '\x07'))));
    o.ExtraBodies.push_back(TPdf::Stream(
        image + " /Width 8 /Height 8 /ColorSpace /DeviceGray /Filter /JBIG2Decode", "xx"));
    LogCapture log;
    std::vector<TImage> got = ImagesOf(Document(o).Build());
    // Position 7 lies between Im5 and Im6: no content draws Bomb, and images that a page merely
    // lists come after those it draws.
    all.insert(all.begin() + 7, TImage{"Bomb", ".pbm", "P5\n4 3\n255\n" + std::string(12, '\x07')});
    EXPECT_EQ(got, all);
    // Three of the four extra images are refused, one for each of the reasons counted below; Bomb
    // is read.
    EXPECT_EQ(log.Count("skipped"), 3) << log.Text();
    EXPECT_EQ(log.Count("nested too deeply"), 1) << log.Text();
    EXPECT_EQ(log.Count("image too large"), 1) << log.Text();
    EXPECT_EQ(log.Count("unsupported filter JBIG2Decode"), 1) << log.Text();
  }
}

namespace {

// A one-page document holding one image.
TImage OneImage(const std::string& Dict, const std::string& Data, const std::string& Extra = {}) {
  TPdf p;
  p.Add("<< /Type /Catalog /Pages 2 0 R >>");
  p.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  p.Add("<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 4 0 R >> >> >>");
  p.Add(TPdf::Stream(" /Type /XObject /Subtype /Image " + Dict, Data));
  if (!Extra.empty()) p.Add(Extra);
  const std::vector<TImage> got = ImagesOf(p.Build());
  return got.size() == 1 ? got[0] : TImage{"none", "", ""};
}

} // namespace

TEST(PDFReader, SampleDepthsAndColourSpaces) {
  struct Case {
    const char* what;
    std::string dict, data, extra, want;
  };
  // The wanted data include the PNM header. Some of the arithmetic: the 4-bit samples 0, 15, 8
  // give 0, 255, 8 * 255 / 15 = 136; the 16-bit sample 0x8000 gives 127.502, rounded to 128; the
  // CMYK pixel 0, 100, 50, 200 gives 255 - 200 = 55, then 0 since 300 is capped at 255, then 255 -
  // 250 = 5. An indexed image comes out as P6 even when its base space is gray.
  const Case cases[] = {
      // 4 bits scaled to 8: v * 255 / 15.
      {"4-bit gray", "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4",
       Bytes({0x0F, 0x80}), "", "P5\n3 1\n255\n" + Bytes({0, 255, 136})},
      // 2 bits with a row padded to a byte: v * 255 / 3.
      {"2-bit gray rows", "/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 2",
       Bytes({0b00011011, 0b11100100}), "", "P5\n3 2\n255\n" + Bytes({0, 85, 170, 255, 170, 85})},
      // 16 bits: v * 255 / 65535, rounded.
      {"16-bit RGB", "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
       Bytes({0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01}), "", "P6\n1 1\n255\n" + Bytes({255, 128, 0})},
      // CMYK without colour management: 255 - min(255, c + k).
      {"CMYK", "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       Bytes({255, 0, 0, 0, 0, 100, 50, 200}), "",
       "P6\n2 1\n255\n" + Bytes({0, 255, 255, 55, 0, 5})},
      {"ICCBased by its component count",
       "/Width 1 /Height 1 /ColorSpace [/ICCBased 5 0 R] /BitsPerComponent 8", Bytes({7, 8, 9}),
       TPdf::Stream(" /N 3", "profile"), "P6\n1 1\n255\n" + Bytes({7, 8, 9})},
      // A separation's tint 1 is full ink: black.
      {"Separation",
       "/Width 2 /Height 1 /ColorSpace [/Separation /Spot /DeviceGray 5 0 R] /BitsPerComponent 8",
       Bytes({0, 255}), "<< /FunctionType 2 /Domain [0 1] /N 1 >>",
       "P5\n2 1\n255\n" + Bytes({255, 0})},
      // Indexed over gray with a table in a stream, 1-bit indices.
      {"Indexed 1-bit over gray",
       "/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 5 0 R] /BitsPerComponent 1",
       Bytes({0b10100000}), TPdf::Stream("", Bytes({30, 220})),
       "P6\n4 1\n255\n" + Bytes({220, 220, 220, 30, 30, 30, 220, 220, 220, 30, 30, 30})},
      // A decode array maps 0..255 onto 1..0.
      {"8-bit gray /Decode [1 0]",
       "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
       Bytes({0, 55}), "", "P5\n2 1\n255\n" + Bytes({255, 200})},
      // Rows short of the data: filled with zeros.
      {"short data", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
       Bytes({9, 8, 7}), "", "P5\n2 2\n255\n" + Bytes({9, 8, 7, 0})},
  };
  for (const Case& c : cases) {
    const TImage got = OneImage(c.dict, c.data, c.extra);
    EXPECT_EQ(got.Extension, ".pbm") << c.what;
    EXPECT_EQ(got.Data, c.want) << c.what;
  }
  // What cannot be read is skipped with its reason.
  const std::pair<const char*, const char*> refused[] = {
      {"/Width 2 /Height 1 /ColorSpace /Lab /BitsPerComponent 8", "unsupported colour space"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "3 bits per component"},
      {"/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "bad size"},
      {"/Width 2 /Height 1 /BitsPerComponent 8", "no colour space"},
      {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode",
       "unsupported filter JPXDecode"},
  };
  // A refused image must leave no result and exactly one log entry with the reason, so that the
  // user can tell why it is missing.
  for (const auto& [dict, reason] : refused) {
    LogCapture log;
    EXPECT_EQ(OneImage(dict, "xx").Name, "none") << dict;
    EXPECT_EQ(log.Count(reason), 1) << dict << "\n" << log.Text();
  }
}
