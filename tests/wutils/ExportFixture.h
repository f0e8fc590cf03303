// The drawing every export test shares, drawn once on a file canvas and once
// on a recording canvas of the same page, and what the tests need to read
// the files back: the recorded primitives, XML elements, little-endian
// fields, base64, and the external converters (skipped when absent).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"
#include "wutils/Raster.h"

namespace ExportFixture {

constexpr double PageW = 250, PageH = 179;
constexpr int LongLine = 2500;
inline const std::string Escaped = "A & <B> \"\xC3\x85\"";

using TCall = TRecordingCanvas::TCall;
using K = TCall::TKind;

// Six distinct opaque pixels, so that a mirrored or transposed picture shows.
inline TRaster Picture() {
  TRaster r(3, 2);
  r.SetPixel(0, 0, 255, 0, 0);
  r.SetPixel(1, 0, 0, 255, 0);
  r.SetPixel(2, 0, 0, 0, 255);
  r.SetPixel(0, 1, 10, 20, 30);
  r.SetPixel(1, 1, 200, 100, 50);
  r.SetPixel(2, 1, 255, 255, 255);
  return r;
}

// The plot itself, on any graph between its Start and Finish (the window
// tests draw it in a plot control's OnReplot).
inline void Plot(TGraphM& g) {
  g.Map(0, 10, 0, 1);
  g.Scales("x", "y");
  g.Style(1);
  g.Point(0.5, 0.1);
  g.Join(2, 0.5);
  g.Join(4, 0.3);
  g.StyleT(TLineStyle(DefaultPenColour[2], 0, 1));
  g.Point(1, 0.9);
  g.Join(9, 0.8);
  g.StyleT(TLineStyle(DefaultPenColour[3], 2, 0));
  g.Point(1, 0.6);
  g.Join(5, 0.65);
  g.Join(9, 0.6);
  g.Style(4);
  g.Point(0, 0.5);
  for (int i = 1; i < LongLine; ++i)
    g.Join(10.0 * i / (LongLine - 1), 0.5 + 0.3 * std::sin(i * 0.01));
  const TMarkType marks[] = {TMarkType::mtDiamond, TMarkType::mtFBox, TMarkType::mtCircle,
                             TMarkType::mtFCircle, TMarkType::mtWhiteCircle};
  for (int i = 0; i < 5; ++i)
    g.SymbolT(1 + 2 * i, 0.15, TMarkStyle(DefaultPenColour[size_t(5 + i)], marks[i]), i, 0, false);
  g.Title1("Fixture");
  g.Title2("Sym: " + Gmarks::MarkEscape(TMarkType::mtStar) + ":A");
  g.TextAngle(90);
  g.TextJ(7, 0.5, GStyles::jRight, "Up");
  g.TextAngle(0);
  g.Text(5, 0.3, Escaped);
  g.DrawGraphic(2, 4, 0.2, 0.4, Picture());
}

inline void Draw(TExportableCanvas& canvas) {
  TGraphM g;
  g.SetCurrentCanvas(&canvas);
  g.Start();
  Plot(g);
  g.Finish();
}

struct TRecorded {
  TRecordingCanvas Canvas{PageW * 100, PageH * 100, 100, TCanvasKind::ckFile};
  TRecorded() { Draw(Canvas); }
  std::vector<const TCall*> Of(K kind) const {
    std::vector<const TCall*> r;
    for (const auto& c : Canvas.Calls)
      if (c.Kind == kind) r.push_back(&c);
    return r;
  }
};

// The fixture drawn by a stream canvas class into memory.
inline std::string Export(const TStreamCanvasClass& cls, double w = PageW, double h = PageH) {
  TMemoryStream s;
  auto canvas = cls.Create(&s, w, h);
  Draw(*canvas);
  return s.DataString();
}

// Points of a recorded call in a file's unit.
inline std::vector<TDevPoint> Scaled(const std::vector<TDevPoint>& pts, double f) {
  std::vector<TDevPoint> r;
  for (const auto& p : pts)
    r.push_back({p.X * f, p.Y * f});
  return r;
}

// ---------------------------------------------------------------------------
// XML

inline ovXMLRead::TDocumentPtr ParseXml(const std::string& text) {
  TMemoryStream s(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, s, "export");
  return doc;
}

// Elements named Name below Node in document order; with Skip, the subtrees
// of elements named Skip are left out.
inline void Collect(TDOMNode* node, const std::string& name, std::vector<TDOMElement*>& out,
                    const std::string& skip = {}) {
  for (TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling()) {
    if (c->NodeType() != ELEMENT_NODE) continue;
    if (!skip.empty() && c->NodeName() == skip) continue;
    if (c->NodeName() == name) out.push_back(static_cast<TDOMElement*>(c));
    Collect(c, name, out, skip);
  }
}
inline std::vector<TDOMElement*> Elements(TDOMNode* node, const std::string& name,
                                          const std::string& skip = {}) {
  std::vector<TDOMElement*> r;
  Collect(node, name, r, skip);
  return r;
}
inline std::string TextOf(TDOMNode* node) {
  std::string s;
  for (TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling())
    s += c->NodeType() == TEXT_NODE ? c->GetNodeValue() : TextOf(c);
  return s;
}

// ---------------------------------------------------------------------------
// Binary fields

inline uint32_t U16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b.at(at))) | uint32_t(uint8_t(b.at(at + 1))) << 8;
}
inline uint32_t U32(const std::string& b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}
inline int32_t I32(const std::string& b, size_t at) {
  return int32_t(U32(b, at));
}
inline int16_t I16(const std::string& b, size_t at) {
  return int16_t(U16(b, at));
}

inline std::string Base64Decode(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = val(c);
    if (v < 0) continue;
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// External programs

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file of this process in the test's temporary folder.
inline std::string TempFile(const std::string& name) {
  return testing::TempDir() + "/orvante_export_" + std::to_string(getpid()) + "_" + name;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The exit status of a shell command, its output kept in Output.
inline int RunTool(const std::string& command, std::string* Output = nullptr) {
  const std::string out = TempFile("tool.out");
  const int r = std::system((command + " >'" + out + "' 2>&1").c_str());
  if (Output) *Output = ReadFile(out);
  std::remove(out.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

} // namespace ExportFixture

#define ORVANTE_NEED_TOOL(name)                                                                    \
  if (!ExportFixture::HaveTool(name))                                                              \
  GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"
