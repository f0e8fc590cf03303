#include "utils/UCompat.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <vector>

#include "utils/MathSup.h"

namespace UCompat {

// The third group is the build number; the whole decodes above every version
// threshold the project readers compare with, so our own files read as current.
std::string VersionInfo = "ORVANTE 11.0.0";

namespace {
// Written only during start-up, read from any thread afterwards.
std::vector<std::type_index>& ExpectedExceptions() {
  static std::vector<std::type_index> list;
  return list;
}
} // namespace

bool IsExpectedException(const std::type_info& cls) {
  for (const auto& t : ExpectedExceptions())
    if (t == std::type_index(cls)) return true;
  return false;
}

void AddExpectedException(const std::type_info& cls) {
  if (!IsExpectedException(cls)) ExpectedExceptions().emplace_back(cls);
}

void Init() {
  AddExpectedException<EReportException>();
}

// ---------------------------------------------------------------------------
// Settings files

std::string ApplicationSettingsDir() {
  // The first use happens on the main thread; the cache is safe either way.
  static std::once_flag once;
  static std::string dir;
  std::call_once(once, [] {
    const char* home = std::getenv("HOME");
    dir = home ? home : "";
  });
  return dir;
}

namespace {
// Where shared settings would go; no caller asks for them.
const char* const SharedSettingsFolder = "/.orvante/";
} // namespace

std::unique_ptr<TCustomIniFile> GetIniFile(const std::string& Name, bool Shared) {
  std::string path = ApplicationSettingsDir() + (Shared ? SharedSettingsFolder : "/.") + Name;
  return std::make_unique<TMyMemIniFile>(path);
}

void UnlockedLoadFromFile(TMemoryStream& m, const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | DefaultShareMode);
  m.LoadFromStream(f);
}

// ---------------------------------------------------------------------------
// Small portable routines

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  int32_t p = CheckedMul(a, b);
  if (c == 0) RaiseDivByZero();
  if (c == -1 && p == INT32_MIN) RaiseIntOverflow();
  return p / c;
}

void HMemCpy(void* dest, const void* source, size_t count) {
  if (count > 0) std::memmove(dest, source, count);
}

// std::string keeps a zero character after its last one, also when empty.
const char* AddressOfFirstChar(const std::string& s) {
  return s.c_str();
}
char* AddressOfFirstChar(std::string& s) {
  return s.data();
}

std::string StripHotKey(std::string_view caption) {
  std::string r;
  r.reserve(caption.size());
  for (char c : caption)
    if (c != '&') r += c;
  return r;
}

double RoundTo(double x, int32_t digits) {
  const double p = MathSup::IntPower(10, digits);
  double y = x / p;
  if (std::fabs(y) < 9.223372036854776e18) y = std::nearbyint(y); // ties to even
  return y * p;
}

std::string QuoteCommandLineArgument(const std::string& s) {
  return s;
}

void WriteNewLine(TStream& s) {
  s.WriteBuffer(LineEnd.data(), 1);
}

namespace {
thread_local uint16_t InOutResCode = 0;
} // namespace

void SetInOutRes(uint16_t code) {
  InOutResCode = code;
}
uint16_t InOutRes() {
  return InOutResCode;
}
uint16_t TakeInOutRes() {
  uint16_t c = InOutResCode;
  InOutResCode = 0;
  return c;
}

void Yield() {
  sched_yield();
}

void AllowCtrlC() {}

namespace {
std::atomic<const void*> CheckedAddress{nullptr};
std::atomic<uint32_t> CheckedValue{0};
} // namespace

void SetCheckPointer(const void* p) {
  if (p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    CheckedValue = v;
  }
  CheckedAddress = p;
}

void CheckPointer() {
  const void* p = CheckedAddress;
  if (!p) return;
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if (v != CheckedValue) throw Exception("Corrupt");
}

} // namespace UCompat
