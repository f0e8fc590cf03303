#include "orvante/PDFReader/PDFImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "orvante/PDFReader/PDFFilters.h"
#include "orvante/PDFReader/PDFReader.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace PDFImage {

namespace {

enum class TSpace { Gray, RGB, CMYK, Indexed, Separation };

struct TColourSpace {
  TSpace Kind = TSpace::Gray;
  int Components = 1;
  // Indexed: the base and its table.
  TSpace Base = TSpace::RGB;
  int BaseComponents = 3;
  int HiVal = 0;
  std::string Lookup;
};

bool BaseSpace(TPDFReader& R, const TPDFObjectPtr& Obj, TSpace& Kind, int& N, std::string& Reason,
               int Depth) {
  TPDFObjectPtr o = R.Resolve(Obj);
  if (Depth > 8) {
    Reason = "colour spaces nested too deeply";
    return false;
  }
  std::string name;
  if (o->Type == TPDFType::Name)
    name = o->Str;
  else if (o->Type == TPDFType::Array && !o->Items.empty()) {
    TPDFObjectPtr head = R.Resolve(o->Items[0]);
    if (head->Type == TPDFType::Name) name = head->Str;
    if (name == "ICCBased" && o->Items.size() > 1) {
      TPDFObjectPtr s = R.Resolve(o->Items[1]);
      if (s->Type == TPDFType::Stream) {
        TPDFObjectPtr n = s->Dict->Get("N");
        const int64_t c = n && n->Type == TPDFType::Int ? n->Int : 0;
        if (c == 1 || c == 3 || c == 4) {
          N = int(c);
          Kind = c == 1 ? TSpace::Gray : c == 3 ? TSpace::RGB : TSpace::CMYK;
          return true;
        }
        if (TPDFObjectPtr alt = s->Dict->GetRaw("Alternate"))
          return BaseSpace(R, alt, Kind, N, Reason, Depth + 1);
      }
      Reason = "ICCBased colour space without a component count";
      return false;
    }
    if (name == "CalRGB") name = "DeviceRGB";
    if (name == "CalGray") name = "DeviceGray";
    if (name == "Separation" || name == "DeviceN") {
      Kind = TSpace::Separation;
      N = 1;
      if (name == "DeviceN" && o->Items.size() > 1) {
        TPDFObjectPtr names = R.Resolve(o->Items[1]);
        if (names->Type != TPDFType::Array || names->Items.size() != 1) {
          Reason = "DeviceN colour space";
          return false;
        }
      }
      return true;
    }
  }
  if (name == "DeviceGray" || name == "G" || name == "CalGray") {
    Kind = TSpace::Gray;
    N = 1;
  } else if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") {
    Kind = TSpace::RGB;
    N = 3;
  } else if (name == "DeviceCMYK" || name == "CMYK") {
    Kind = TSpace::CMYK;
    N = 4;
  } else {
    Reason = "unsupported colour space " + (name.empty() ? std::string("?") : name);
    return false;
  }
  return true;
}

bool ReadSpace(TPDFReader& R, const TPDFObjectPtr& Obj, TColourSpace& CS, std::string& Reason) {
  TPDFObjectPtr o = R.Resolve(Obj);
  if (o->Type == TPDFType::Array && !o->Items.empty()) {
    TPDFObjectPtr head = R.Resolve(o->Items[0]);
    if (head->IsName("Indexed") || head->IsName("I")) {
      if (o->Items.size() < 4) {
        Reason = "Indexed colour space without its table";
        return false;
      }
      CS.Kind = TSpace::Indexed;
      CS.Components = 1;
      if (!BaseSpace(R, o->Items[1], CS.Base, CS.BaseComponents, Reason, 1)) return false;
      if (CS.Base == TSpace::Separation) {
        Reason = "Indexed over a separation";
        return false;
      }
      TPDFObjectPtr hi = R.Resolve(o->Items[2]);
      CS.HiVal = hi->Type == TPDFType::Int ? int(std::clamp<int64_t>(hi->Int, 0, 255)) : 255;
      TPDFObjectPtr table = R.Resolve(o->Items[3]);
      const size_t need = size_t(CS.HiVal + 1) * size_t(CS.BaseComponents);
      if (table->Type == TPDFType::String)
        CS.Lookup = table->Str;
      else if (table->Type == TPDFType::Stream) {
        std::string unsupported;
        bool jpeg;
        CS.Lookup = R.StreamData(*table, need, unsupported, jpeg);
      }
      CS.Lookup.resize(need, '\0');
      return true;
    }
  }
  return BaseSpace(R, o, CS.Kind, CS.Components, Reason, 0);
}

void ToRGB(TSpace Kind, const uint8_t* s, uint8_t* rgb) {
  switch (Kind) {
  case TSpace::Gray:
    rgb[0] = rgb[1] = rgb[2] = s[0];
    break;
  case TSpace::CMYK:
    // Naively: no colour management.
    for (int k = 0; k < 3; ++k)
      rgb[k] = uint8_t(255 - std::min(255, int(s[k]) + int(s[3])));
    break;
  default:
    rgb[0] = s[0];
    rgb[1] = s[1];
    rgb[2] = s[2];
  }
}

} // namespace

bool Convert(TPDFReader& R, const TPDFObject& Image, std::string& Out, std::string& Extension,
             std::string& Reason) {
  const TPDFDictionary& d = *Image.Dict;
  auto integer = [&](const char* k, const char* alt, int64_t def) {
    TPDFObjectPtr v = d.Get(k);
    if (!v && alt) v = d.Get(alt);
    return v && v->Type == TPDFType::Int    ? v->Int
           : v && v->Type == TPDFType::Real ? int64_t(v->Real)
                                            : def;
  };
  const int64_t w = integer("Width", "W", 0), h = integer("Height", "H", 0);
  if (w <= 0 || h <= 0 || w > (1 << 24) || h > (1 << 24)) {
    Reason = Format("bad size %d x %d", w, h);
    return false;
  }
  TPDFObjectPtr maskObj = d.Get("ImageMask");
  if (!maskObj) maskObj = d.Get("IM");
  const bool mask = maskObj && maskObj->Type == TPDFType::Bool && maskObj->Bool;

  // What the filters give: JPEG data need no colour space of ours.
  TColourSpace cs;
  std::string csReason;
  bool csOk = true;
  int bpc = 1;
  if (!mask) {
    TPDFObjectPtr c = d.GetRaw("ColorSpace");
    if (!c) c = d.GetRaw("CS");
    csOk = c && ReadSpace(R, c, cs, csReason);
    if (!c) csReason = "no colour space";
    bpc = int(integer("BitsPerComponent", "BPC", 8));
  }
  size_t need = 0;
  size_t rowBytes = 0;
  if (mask || csOk) {
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
      Reason = Format("%d bits per component", bpc);
      return false;
    }
    // Width x height x components x bits, checked against overflow and
    // against the overall limit before anything is allocated.
    uint64_t bits;
    if (__builtin_mul_overflow(uint64_t(w), uint64_t(cs.Components) * uint64_t(bpc), &bits) ||
        (rowBytes = size_t((bits + 7) / 8),
         __builtin_mul_overflow(uint64_t(rowBytes), uint64_t(h), &bits)) ||
        bits > PDFFilters::MaxDecodedSize) {
      Reason = Format("image too large (%d x %d)", w, h);
      return false;
    }
    need = size_t(bits);
  }
  std::string unsupported;
  bool jpeg = false;
  std::string data =
      R.StreamData(Image, need ? need : PDFFilters::MaxDecodedSize, unsupported, jpeg);
  if (!unsupported.empty()) {
    Reason = "unsupported filter " + unsupported;
    return false;
  }
  if (jpeg) {
    Out = std::move(data);
    Extension = ".jpg";
    return true;
  }
  if (!mask && !csOk) {
    Reason = csReason;
    return false;
  }
  if (data.size() < need) {
    Worker::Log().WriteLn(Format("Image data short in %s: %d of %d bytes", R.FileName(),
                                 int64_t(data.size()), int64_t(need)));
    data.resize(need, '\0');
  }

  // The decode array maps samples to values (0..1, or indexes).
  const int n = cs.Components;
  const double maxv = double((1u << bpc) - 1);
  std::vector<double> dmin(static_cast<size_t>(n)), dmax(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    dmin[size_t(k)] = 0;
    dmax[size_t(k)] = cs.Kind == TSpace::Indexed ? maxv : 1;
  }
  if (TPDFObjectPtr dec = d.Get("Decode");
      dec && dec->Type == TPDFType::Array && dec->Items.size() >= size_t(2 * n))
    for (int k = 0; k < n; ++k) {
      TPDFObjectPtr a = R.Resolve(dec->Items[size_t(2 * k)]),
                    b = R.Resolve(dec->Items[size_t(2 * k + 1)]);
      if (a->IsNumber() && b->IsNumber()) {
        dmin[size_t(k)] = a->Number();
        dmax[size_t(k)] = b->Number();
      }
    }
  const auto* src = reinterpret_cast<const uint8_t*>(data.data());
  auto sample = [&](const uint8_t* row, size_t i) -> unsigned {
    switch (bpc) {
    case 8:
      return row[i];
    case 16:
      return (unsigned(row[2 * i]) << 8) | row[2 * i + 1];
    default: {
      const size_t bit = i * size_t(bpc);
      return (row[bit / 8] >> (8 - bpc - int(bit % 8))) & ((1u << bpc) - 1);
    }
    }
  };
  const std::string header = Format("%d %d\n", w, h);
  const size_t W = size_t(w), H = size_t(h);

  if (mask || (bpc == 1 && (cs.Kind == TSpace::Gray || cs.Kind == TSpace::Separation))) {
    // One bit: a PBM bit is 1 for black. A mask paints (black) its samples
    // that decode to 0; a gray image is black where its value is 0.
    const bool separation = !mask && cs.Kind == TSpace::Separation;
    const bool inverted = dmin[0] > dmax[0];
    Out = "P4\n" + header;
    const size_t outRow = (W + 7) / 8;
    const size_t base = Out.size();
    Out.resize(base + outRow * H, '\0');
    for (size_t r = 0; r < H; ++r) {
      const uint8_t* row = src + r * rowBytes;
      uint8_t* o = reinterpret_cast<uint8_t*>(Out.data()) + base + r * outRow;
      for (size_t x = 0; x < W; ++x) {
        const unsigned s = sample(row, x);
        // Decoded value 0 (the sample 0, or 1 when inverted): black, except
        // a separation's tint, where 1 is full ink.
        bool black = (s == 0) != inverted;
        if (separation) black = !black;
        if (black) o[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
    Extension = ".pbm";
    return true;
  }

  const bool gray = cs.Kind == TSpace::Gray || cs.Kind == TSpace::Separation;
  Out = (gray ? "P5\n" : "P6\n") + header + "255\n";
  const size_t base = Out.size();
  const size_t channels = gray ? 1 : 3;
  Out.resize(base + W * H * channels);
  auto* o = reinterpret_cast<uint8_t*>(Out.data()) + base;
  const bool plain = bpc == 8 && cs.Kind != TSpace::Indexed && cs.Kind != TSpace::Separation &&
                     std::all_of(dmin.begin(), dmin.end(), [](double v) { return v == 0; }) &&
                     std::all_of(dmax.begin(), dmax.end(), [](double v) { return v == 1; });
  if (plain && (cs.Kind == TSpace::Gray || cs.Kind == TSpace::RGB)) {
    for (size_t r = 0; r < H; ++r)
      std::memcpy(o + r * W * channels, src + r * rowBytes, W * channels);
    Extension = ".pbm";
    return true;
  }
  std::vector<uint8_t> px(static_cast<size_t>(n));
  for (size_t r = 0; r < H; ++r) {
    const uint8_t* row = src + r * rowBytes;
    for (size_t x = 0; x < W; ++x) {
      uint8_t* dst = o + (r * W + x) * channels;
      if (cs.Kind == TSpace::Indexed) {
        const double v = dmin[0] + sample(row, x) * (dmax[0] - dmin[0]) / maxv;
        const int idx = std::clamp(int(std::lround(v)), 0, cs.HiVal);
        const auto* entry = reinterpret_cast<const uint8_t*>(cs.Lookup.data()) +
                            size_t(idx) * size_t(cs.BaseComponents);
        ToRGB(cs.Base, entry, dst);
        continue;
      }
      for (int k = 0; k < n; ++k) {
        const double v = dmin[size_t(k)] + sample(row, x * size_t(n) + size_t(k)) *
                                               (dmax[size_t(k)] - dmin[size_t(k)]) / maxv;
        px[size_t(k)] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      }
      if (cs.Kind == TSpace::Separation)
        dst[0] = uint8_t(255 - px[0]);
      else if (gray)
        dst[0] = px[0];
      else
        ToRGB(cs.Kind, px.data(), dst);
    }
  }
  Extension = ".pbm";
  return true;
}

} // namespace PDFImage
