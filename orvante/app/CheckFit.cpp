// The fit-report and fit-summary comparisons of the command-line fits.
#include "orvante/app/CheckFit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/Clock.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace {

// Stands for a value that is absent or could not be read; CheckNo treats two such values as equal.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool Finite(double x) {
  return std::isfinite(x);
}

using CheckOrvante::VarAndTol;

// Runs of blanks and tabs separate words, so no empty words arise and a blank line gives an empty
// list. Callers rely on that to detect the end of a block.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t')
      ++j;
    if (j > i) w.push_back(line.substr(i, j - i));
    i = j;
  }
  return w;
}

// One report as lines, read from the top with a cursor.
struct TReport {
  std::string Name;
  std::vector<std::string> Lines;
  size_t Pos = 0; // the current line, 0-based; Lines.size() at the end

  // CR, LF and CR LF each end one line, and empty lines are kept so that line numbers match the
  // text. "a\r\n\nb" gives "a", "" and "b"; a final line break adds no extra line.
  TReport(std::string name, const std::string& text) : Name(std::move(name)) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      Lines.push_back(text.substr(start, end - start));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        ++end;
      start = end + 1;
    }
  }
  bool AtEnd() const { return Pos >= Lines.size(); }
  // Past the end this refers to a static empty string, so callers may read the current line
  // without testing AtEnd first.
  const std::string& Current() const {
    static const std::string none;
    return AtEnd() ? none : Lines[Pos];
  }
  std::string FirstWord() const {
    const auto w = Words(Current());
    return w.empty() ? std::string() : w[0];
  }
  // Moves to the next line; false at the end.
  bool Next() {
    // The cursor stops at Lines.size(), so repeated calls at the end do no harm to it.
    if (Pos < Lines.size()) ++Pos;
    return !AtEnd();
  }
  // Counts from 1 for messages; at the end it is one more than the number of lines.
  int32_t LineNumber() const { return int32_t(std::min(Pos, Lines.size()) + 1); }
};

// One row of a report's parameter table.
struct TPar {
  int32_t Index = 0;
  // Each column has its value, its tolerance and a running maximum. The maximum is used only in
  // the two per-table records m_calcMax and m_readMax, not in the rows themselves.
  double Old = NaN, OldTol = 0, OldMax = 0;
  double New = NaN, NewTol = 0, NewMax = 0;
  double Sigma = NaN, SigmaTol = 0, SigmaMax = 0;
  double Change = NaN, ChangeTol = 0, ChangeMax = 0;
  double Sens = NaN, SensTol = 0, SensMax = 0;
  double Scale = NaN, ScaleTol = 0, ScaleMax = 0;
  std::string Summary;
  std::string Name;
};

// Walks two reports side by side and compares them number by number. Both cursors only move
// forward, so the sections must be visited in the order they have in the reports. The reports and
// counters are held by reference and must outlive the object.
class TFitReportCheck {
public:
  TFitReportCheck(TReport& calc, TReport& read, int32_t& nTried, int32_t& nFailures,
                  int32_t lineListMode)
      : m_calc(calc), m_read(read), m_nTried(nTried), m_nFailures(nFailures),
        m_lineListMode(lineListMode) {}

  double Run(int32_t nParams);

private:
  void Fail(const TReport& r, const std::string& message);
  void FailP(const std::string& message);
  std::string WrP(const TPar& p) const;
  // Rows: a failure shows the two parameter rows.
  void CheckNo(const std::string& name, double calc, double read, double tol, bool rows = true);
  bool LookFor(TReport& r, const std::string& word);
  bool ReadPar(const std::string& line, TPar& p, bool hasChange, bool hasScale);
  void CompareAverageBlock();
  void CompareCorrelations(int32_t n);

  TReport& m_calc;
  TReport& m_read;
  int32_t& m_nTried;
  // May start below zero: the caller passes minus the number of expected failures, and only counts
  // above zero are logged.
  int32_t& m_nFailures;
  // With bit 0 set, only the Old, New and Summary columns of the parameter table are compared.
  int32_t m_lineListMode;
  // The largest absolute difference between compared numbers, including those within tolerance.
  double m_result = 0;
  TPar m_calcPar, m_readPar; // the rows FailP shows
  // Column maxima over the whole table, per report.
  TPar m_calcMax, m_readMax;
};

// Starting from -2, the first two failures raise the count to -1 and 0 silently and the third is
// logged.
void TFitReportCheck::Fail(const TReport& r, const std::string& message) {
  ++m_nFailures;
  if (m_nFailures > 0)
    Worker::Log().WriteLn("Line " + IntToStr(r.LineNumber()) + " of " + r.Name + ":" + message);
}

std::string TFitReportCheck::WrP(const TPar& p) const {
  std::string s = MathSup::DToSMA(p.Old, 20) + MathSup::DToSMA(p.New, 20) +
                  MathSup::DToSMA(p.Sigma, 10) + MathSup::DToSMA(p.Change, 10, 4) +
                  MathSup::DToSMA(p.Sens, 8) + " ";
  if (p.Summary.size() < 20) s += std::string(20 - p.Summary.size(), ' ');
  return s + p.Summary + " " + p.Name;
}

// Fail has to come first because it counts; the two rows are then shown only if the message itself
// was logged.
void TFitReportCheck::FailP(const std::string& message) {
  Fail(m_calc, message);
  if (m_nFailures <= 0) return;
  const size_t w = std::max(m_calc.Name.size(), m_read.Name.size());
  // The width is the longer of the two names, so the unsigned subtraction cannot wrap.
  auto padded = [w](const std::string& s) { return s + std::string(w - s.size(), ' '); };
  TextChannel& log = Worker::Log();
  log.WriteLn(padded(m_calc.Name) + " " + WrP(m_calcPar));
  log.WriteLn(padded(m_read.Name) + " " + WrP(m_readPar));
}

void TFitReportCheck::CheckNo(const std::string& name, double calc, double read, double tol,
                              bool rows) {
  ++m_nTried;
  auto fail = [&](const std::string& m) { rows ? FailP(m) : Fail(m_calc, m); };
  // A number against a non-finite value is a failure. If neither is finite the check passes,
  // because the difference of two NaNs is NaN and is not greater than the tolerance.
  if (Finite(calc) != Finite(read)) {
    fail(name + " different");
    return;
  }
  const double d = std::fabs(calc - read);
  if (d > tol)
    fail(Format("%s out of tolerance(%s): Read=%g Calc=%g %g", name, MathSup::DToSM(tol, 7), read,
                calc, calc - read));
  // A NaN difference is kept out so that it cannot affect the maximum.
  if (!std::isnan(d)) m_result = std::max(m_result, d);
}

// The search starts at the current line, not after it, and leaves the cursor on the line found. A
// failed search leaves the cursor at the end, so any later search in that report fails as well.
bool TFitReportCheck::LookFor(TReport& r, const std::string& word) {
  for (; !r.AtEnd(); r.Next())
    if (r.FirstWord() == word) return true;
  Fail(r, word + " not found");
  return false;
}

// The order of words is index, Old, New, Sigma, optional Change, Sens, optional Scale, Summary and
// name. A false result means the line is not a parameter row, which is how Run recognises the end
// of the table.
bool TFitReportCheck::ReadPar(const std::string& line, TPar& p, bool hasChange, bool hasScale) {
  const std::vector<std::string> w = Words(line);
  int32_t index = 0;
  if (w.empty() || !TryStrToInt(w[0], index) || index <= 0) return false;
  const size_t numbers = 4 + (hasChange ? 1 : 0) + (hasScale ? 1 : 0);
  // Index, numbers and Summary are required: with both Change and Scale that makes 8 words. The
  // name may be missing and is then empty.
  if (w.size() < 1 + numbers + 1) return false;
  // The maxima are chosen by the address of p, so p must be m_calcPar or m_readPar itself; a copy
  // would be booked to the read report.
  TPar& m = &p == &m_calcPar ? m_calcMax : m_readMax;
  p.Index = index;
  size_t k = 1;
  VarAndTol(w[k++], p.Old, p.OldTol, m.OldMax);
  VarAndTol(w[k++], p.New, p.NewTol, m.NewMax);
  // New values are compared far more loosely than Old ones: a tolerance of 1e-9 becomes 0.004.
  p.NewTol *= 4000000;
  VarAndTol(w[k++], p.Sigma, p.SigmaTol, m.SigmaMax);
  p.SigmaTol *= 100;
  // The same record is reused for every row, so an absent column is reset explicitly instead of
  // keeping an earlier value.
  p.Change = NaN;
  p.ChangeTol = 0;
  if (hasChange) {
    VarAndTol(w[k++], p.Change, p.ChangeTol, m.ChangeMax);
    if (std::fabs(p.Change) > 10000) p.ChangeTol *= 2;
  }
  VarAndTol(w[k++], p.Sens, p.SensTol, m.SensMax);
  p.Scale = NaN;
  p.ScaleTol = 0;
  if (hasScale) VarAndTol(w[k++], p.Scale, p.ScaleTol, m.ScaleMax);
  p.Summary = w[k++];
  // The name is the rest of the line as written (it may hold blanks).
  size_t at = 0;
  // Finds each word again from the end of the previous one, so equal words such as two zeros are
  // not confused. After the Summary, at points to the start of the name.
  for (size_t i = 0; i < k; ++i) {
    at = line.find(w[i], at);
    at += w[i].size();
  }
  p.Name = Trim(line.substr(at));
  return true;
}

// The residual statistics: the "Average" line and the lines of its block
// (up to an empty line), numbers within their tolerances, other words as text.
void TFitReportCheck::CompareAverageBlock() {
  for (;;) {
    const std::vector<std::string> c = Words(m_calc.Current()), r = Words(m_read.Current());
    // Both blocks end on the same line, which is the normal end of the comparison.
    if (c.empty() && r.empty()) return;
    // One block ended earlier, so the surplus line is reported against the report that still has
    // text.
    if (c.empty() != r.empty()) {
      Fail(c.empty() ? m_read : m_calc, "Extra line: " + (c.empty() ? m_read : m_calc).Current());
      return;
    }
    for (size_t i = 0; i < std::max(c.size(), r.size()); ++i) {
      if (i >= c.size() || i >= r.size()) {
        Fail(m_calc, "Different number of items: " + m_calc.Current());
        break;
      }
      // Identical words need no conversion and do not count as tried.
      if (c[i] == r[i]) continue;
      std::string a = c[i], b = r[i];
      // Lets a number that closes a parenthesis, such as "0.12)", be read as 0.12.
      if (!a.empty() && a.back() == ')') a.pop_back();
      if (!b.empty() && b.back() == ')') b.pop_back();
      double vc, vr, tc, tr, mc = 0, mr = 0;
      // A word that cannot be converted arrives as an exception and is reported as a text
      // difference; the remaining words of the line are still compared.
      try {
        VarAndTol(a, vc, tc, mc);
        VarAndTol(b, vr, tr, mr);
      } catch (const Exception&) {
        Fail(m_calc, "Different text: " + c[i] + " <> " + r[i]);
        continue;
      }
      // The label is the first word of the reference line, and each side contributes its own
      // tolerance.
      CheckNo(r[0], vc, vr, tc + tr, false);
    }
    const bool calcMore = m_calc.Next(), readMore = m_read.Next();
    if (!calcMore && !readMore) return;
    // If only one report goes on, its next line is an error only when it is not blank.
    if (calcMore != readMore) {
      const TReport& longer = calcMore ? m_calc : m_read;
      if (!Words(longer.Current()).empty()) Fail(longer, "Extra line: " + longer.Current());
      return;
    }
  }
}

// Reads the lower triangle of the matrix: row i holds its index followed by i values, so row 3
// needs four words.
void TFitReportCheck::CompareCorrelations(int32_t n) {
  if (!LookFor(m_calc, "Correlation") || !LookFor(m_read, "Correlation")) return;
  for (TReport* r : {&m_calc, &m_read}) {
    r->Next();
    const std::string first = r->FirstWord();
    // This line is optional and is judged for each report separately, so the two may differ in
    // having it.
    if (first == "Determinant" || first == "Largest") r->Next();
  }
  for (int32_t i = 1; i <= n; ++i) {
    bool ok = true;
    std::vector<std::string> rows[2];
    int32_t side = 0;
    for (TReport* r : {&m_calc, &m_read}) {
      // Moves before reading, so the cursor has to stand on the line just above row 1 when the
      // loop begins.
      r->Next();
      rows[side] = Words(r->Current());
      int32_t k = 0;
      if (rows[side].empty() || !TryStrToInt(rows[side][0], k) || k != i) {
        Fail(*r, "Expected " + IntToStr(i));
        ok = false;
      }
      ++side;
    }
    // Both cursors have already moved, so skipping a row with a wrong index keeps the following
    // rows aligned.
    if (!ok) continue;
    double maxC = 1, maxR = 1;
    for (int32_t j = 1; j <= i; ++j) {
      double vc = NaN, vr = NaN, tc = 0, tr = 0;
      // Unlike a wrong index, a row with too few values ends the whole comparison with an
      // exception.
      if (size_t(j) >= rows[0].size()) throw Exception("No Number");
      if (size_t(j) >= rows[1].size()) throw Exception("No Number");
      VarAndTol(rows[0][size_t(j)], vc, tc, maxC);
      VarAndTol(rows[1][size_t(j)], vr, tr, maxR);
      CheckNo(Format("%d,%d", i, j), vc, vr, tc + tr);
    }
  }
  if (m_nFailures != 0)
    Worker::Log().Write(IntToStr(m_nFailures) + " failure(s) out of " + IntToStr(m_nTried));
}

// Returns the largest difference found so far even when a missing section ends it early. Failures
// are reported through the shared counter, not through the result.
double TFitReportCheck::Run(int32_t nParams) {
  if (nParams == 0) {
    // Without parameters there is no table to compare, so only the residual statistics are
    // checked.
    if (LookFor(m_calc, "Average") && LookFor(m_read, "Average")) CompareAverageBlock();
    return m_result;
  }
  const bool initial = LookFor(m_calc, "Initial") && LookFor(m_read, "Initial");
  if (!initial || m_nFailures > 0) return m_result;
  if (!LookFor(m_calc, "Parameters:") || !LookFor(m_read, "Parameters:")) return m_result;
  // Steps from the "Parameters:" line to the column headings, which decide how the rows are split
  // into words.
  m_calc.Next();
  m_read.Next();
  const bool calcScale = m_calc.Current().find("Scale") != std::string::npos;
  const bool readScale = m_read.Current().find("Scale") != std::string::npos;
  // Only the reference report may lack the Change column; rows of the new report are always read
  // with it.
  const bool readChange = m_read.Current().find("Change") != std::string::npos;
  const bool checkAll = (m_lineListMode & 0x01) == 0;

  int32_t count = 0;
  for (;;) {
    const bool calcLine = m_calc.Next();
    m_read.Next();
    if (!calcLine) break;
    const bool c = ReadPar(m_calc.Current(), m_calcPar, true, calcScale);
    const bool r = !m_read.AtEnd() && ReadPar(m_read.Current(), m_readPar, readChange, readScale);
    // A row present on one side only is reported once and ends the table, since later rows could
    // no longer be paired.
    if (c && !r) Fail(m_calc, "Extra parameter " + m_calcPar.Name);
    if (r && !c) Fail(m_read, "Extra parameter " + m_readPar.Name);
    if (!c || !r) break;
    ++count;
    // Indices must run 1, 2, 3 and so on in both reports, in step with count.
    if (m_calcPar.Index != count || m_calcPar.Index != m_readPar.Index)
      FailP("Parameters out of order");
    if (m_calcPar.Name != m_readPar.Name) FailP("Different Names");
    const TPar &a = m_calcPar, &b = m_readPar;
    CheckNo("Old", a.Old, b.Old, a.OldTol + b.OldTol);
    CheckNo("New", a.New, b.New, a.NewTol + b.NewTol);
    if (checkAll) {
      CheckNo("Sigma", a.Sigma, b.Sigma, a.SigmaTol + b.SigmaTol);
      if (readChange) CheckNo("Change", a.Change, b.Change, a.ChangeTol + b.ChangeTol);
      CheckNo("Sens", a.Sens, b.Sens, a.SensTol + b.SensTol);
      if (calcScale && readScale) CheckNo("Scale", a.Scale, b.Scale, a.ScaleTol + b.ScaleTol);
    }
    // Equal text needs no check. "1.234(5)" against "1.235(5)" is split so that value and error
    // are compared as numbers instead.
    if (a.Summary != b.Summary) {
      double vc = NaN, tc = 0, ec = NaN, vr = NaN, tr = 0, er = NaN;
      const std::string mc = CheckOrvante::SplitSummary(a.Summary, vc, tc, ec);
      const std::string mr = CheckOrvante::SplitSummary(b.Summary, vr, tr, er);
      if (!mc.empty()) Fail(m_calc, mc);
      if (!mr.empty()) Fail(m_read, mr);
      if (mc.empty() && mr.empty()) {
        CheckNo("Summary value", vc, vr, tc + tr);
        // SplitSummary returns the error in units of the value, so the value's tolerances apply to
        // it as well.
        CheckNo("Summary error", ec, er, tc + tr);
      }
    }
  }
  if (count != 1) CompareCorrelations(count);
  return m_result;
}

// Rewinds first, so the caller's stream position does not matter. The text is cut to the bytes
// actually read, and a negative size or count gives an empty text.
std::string ReadAll(TStream& s) {
  s.Seek(0, TSeekOrigin::soBeginning);
  std::string text(size_t(std::max<int64_t>(s.GetSize(), 0)), '\0');
  const int64_t n = text.empty() ? 0 : s.Read(text.data(), int64_t(text.size()));
  text.resize(size_t(std::max<int64_t>(n, 0)));
  return text;
}

// For "run.chk" an existing "run.out" is preferred, otherwise "run.chk.out" is returned without
// testing it. The error_code form makes a failed lookup count as not existing instead of throwing.
std::string ReferenceName(const std::string& checkFile) {
  std::filesystem::path p(checkFile);
  p.replace_extension(".out");
  std::error_code ec;
  if (std::filesystem::exists(p, ec)) return p.string();
  return checkFile + ".out";
}

} // namespace

namespace CheckOrvante {

// Returns an empty text on success, else the message to report. "1.234(5)E3" becomes the number
// "1.234E3" and the error "5"; what follows the parenthesis belongs to the number.
std::string SplitSummary(const std::string& Text, double& Value, double& Tol, double& Error) {
  const size_t open = Text.find('('), close = Text.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return "Bad ()";
  const std::string number = Text.substr(0, open) + Text.substr(close + 1);
  const std::string err = Text.substr(open + 1, close - open - 1);
  double maxAbs = 0;
  VarAndTol(number, Value, Tol, maxAbs);
  // A value that is not a number has no usable error, so the text in parentheses is not examined.
  if (std::isnan(Value)) {
    Error = NaN;
    return {};
  }
  double e;
  if (!TryStrToFloat(err, e) || !Finite(e)) return "Bad err:" + err;
  // An error written with very many digits: its last digit is below the
  // value's own precision.
  if (e != 0 && MathSup::Precision(err) / e < 1e-5) Tol *= 2;
  // The error counts in units of the number's precision: with a precision of 0.001, (5) means
  // 0.005.
  Error = e * MathSup::Precision(number);
  return {};
}

// The names given to the two reports appear in the failure messages, "New" for the one just
// calculated. NFailures keeps its starting value, so a negative start works as an allowance.
double CheckFitStream(TStream& Stream, const std::string& CheckFile, int32_t NParams,
                      int32_t& NTried, double /*Tolerance*/, int32_t& NFailures,
                      int32_t LineListMode) {
  TReport calc("New", ReadAll(Stream));
  const std::string refName = ReferenceName(CheckFile);
  TMemoryStream refStream;
  refStream.LoadFromFile(refName);
  TReport read(refName, ReadAll(refStream));
  TFitReportCheck check(calc, read, NTried, NFailures, LineListMode);
  return check.Run(NParams);
}

} // namespace CheckOrvante

namespace CommandLine {

// Set by FitHelper before the fit starts; CheckResult derives the elapsed seconds from it.
int64_t StartTime = 0;

namespace {

// Keeps a copy of everything the log channel hands on while it lives: the
// fit report whether the log goes to a window, a file or standard output.
class TLogTee {
public:
  explicit TLogTee(TextChannel& log) : m_log(log) {
    // Text already in the buffer is written out before the handlers are replaced, so it does not
    // become part of the copy.
    log.Flush();
    m_inOut = log.InOutFunc;
    m_flush = log.FlushFunc;
    // The handlers capture this, so the object must stay where it is while they are installed;
    // that is also why it cannot be copied.
    log.InOutFunc = [this](TextChannel& c) { return Pass(c, m_inOut); };
    log.FlushFunc = [this](TextChannel& c) { return Pass(c, m_flush); };
    m_active = true;
  }
  ~TLogTee() {
    try {
      Stop();
    } catch (...) {
      Restore(); // a failing write must not leave the log bound to this object
    }
  }
  TLogTee(const TLogTee&) = delete;
  TLogTee& operator=(const TLogTee&) = delete;

  // Everything written so far; the log goes on as before.
  const std::string& Stop() {
    // The flush runs while the handlers are still replaced, so the last buffered text is copied
    // too. Further calls return the same text. The reference is valid only as long as this object.
    if (m_active) {
      m_log.Flush();
      Restore();
    }
    return m_text;
  }

private:
  int Pass(TextChannel& c, const TextChannel::THandler& next) {
    // Copied before the next handler runs, because that handler may empty the buffer.
    m_text.append(c.BufPtr, size_t(std::max(c.BufPos, 0)));
    if (next) return next(c);
    // With no handler to pass the text to, the buffer is emptied here; otherwise the same text
    // would be copied again at the next call.
    c.BufPos = 0;
    return 0;
  }
  void Restore() {
    // Makes a second call harmless: Stop may already have restored the handlers when the
    // destructor runs.
    if (!m_active) return;
    m_active = false;
    m_log.InOutFunc = m_inOut;
    m_log.FlushFunc = m_flush;
  }
  TextChannel& m_log;
  TextChannel::THandler m_inOut, m_flush;
  std::string m_text;
  bool m_active = false;
};

// Only a first look at the first character; "-x" passes and is rejected later by the conversion. A
// single character such as "5" does not count as numeric and must match exactly.
bool LooksNumeric(const std::string& t) {
  if (t.size() <= 1) return false;
  const char c = t[0];
  return c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c));
}

} // namespace

// Compares the two summaries token by token and writes one verdict line. The return value covers
// the summaries alone, while the exit code also reflects NFailures: with 3 failures expected and 2
// found it is -1, which sets exit code 1 too.
bool CheckResult(const std::string& Expected, const std::string& Calculated, double LargestError,
                 int32_t NTried, int32_t NFailures) {
  // Works on copies because NextToken takes each token off the text, and Calculated is still
  // needed for the log line.
  std::string expected = Expected, calculated = Calculated;
  bool ok = true;
  while (ok && (!expected.empty() || !calculated.empty())) {
    std::string e = NextTok::NextToken(expected), c = NextTok::NextToken(calculated);
    if (e == c) continue;
    // Words, and the case where the expected text has run out, allow no tolerance.
    if (!LooksNumeric(e)) {
      ok = false;
      break;
    }
    if (e.back() == ')') e.pop_back();
    if (!c.empty() && c.back() == ')') c.pop_back();
    if (SameText(c, "Nan")) {
      ok = false;
      break;
    }
    double ve, vc;
    try {
      // The tolerance follows from how the expected number is written: with a precision of 0.001 a
      // difference of up to about 0.0016 is allowed.
      ok = TryStrToFloat(e, ve) && TryStrToFloat(c, vc) &&
           MathSup::SameValue(ve, vc, 1.6 * MathSup::Precision(e));
    } catch (const EConvertError&) {
      ok = false; // a word that only begins like a number
    }
  }
  TextChannel& log = Worker::Log();
  std::string line;
  if (ok) {
    if (NFailures == 0) line = "OK (" + Format("%5d", NTried) + ")";
    const double seconds = double(Clock::Read() - StartTime) / Clock::ClockFrequency();
    line += " Largest Error = " + Format("%20e", LargestError) + Format("%10.3f", seconds) +
            " s  : (" + Calculated + ")";
  } else {
    line = "**** failure: Fit mismatch :" + Calculated + "<>";
  }
  // Written without a line end, so the output of WriteParams continues the same line.
  log.Write(line);
  WriteParams();
  log.WriteLn();
  // A script sees the verdict in the exit code.
  if (!ok || NFailures != 0) SetExitCode(1);
  return ok;
}

// Runs one fit and, when Options.Check holds an expected summary, captures its report and compares
// both report and summary. Without it the function ends after the fit.
void FitHelper(TFitEntry Entry, const RunOptions& Options) {
  if (Entry == TFitEntry::feContour || Entry == TFitEntry::feOverlaySum) {
    // The observations of these fits are the overlays, or with ContourFile
    // an external file named by a fourth word.
    auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
    if (!overlays) throw EReportException("No overlay");
    if (overlays->GetFlag(TOverlays::sContourFile)) {
      if (Options.Params.size() == 3)
        throw EReportException("ContourFile flag set but no external file provided");
      LastUsedParam(Options, 3);
    } else {
      LastUsedParam(Options, 2);
    }
  } else {
    LastUsedParam(Options, 2);
  }
  // Taken before the dispatcher runs, so the time shown by CheckResult includes the whole fit.
  StartTime = Clock::Read();
  TFitDispatcher& dispatcher = LogUnit::Dispatcher();
  dispatcher.FitType = Entry;
  TextChannel& log = Worker::Log();
  const bool checking = !Options.Check.empty();
  if (checking) {
    // The heading is logged before the tee exists and so stays out of the captured report.
    log.WriteLn(Global::VersionInfo());
    WriteParams();
    log.WriteLn();
  }
  // The report is what this thread logs from here to the summary; the log
  // window's lines are not it when the log goes to a file.
  std::optional<TLogTee> tee;
  if (checking) tee.emplace(log);
  const std::string summary =
      dispatcher.DoFit(dispatcher.ObsFileName(), false, false, Options.CheckDerivatives, -1);
  if (!checking) return;
  // Logged while the tee is still active, so the summary line is part of the report.
  log.WriteLn(summary);
  // The text has to be taken before tee is reset, because Stop returns a reference into the tee.
  // Later log output, such as failure messages, is no longer captured.
  TMemoryStream report(tee->Stop());
  tee.reset();
  const std::string checkFile =
      Options.CheckFile.empty() ? dispatcher.ObsFileName() : Options.CheckFile;
  auto* mixture = dynamic_cast<TMixture*>(Global::GlobalMixture());
  // Without a mixture the count is 0, and the report check is limited to the residual statistics.
  const int32_t nParams = mixture ? int32_t(mixture->Parameters.size()) : 0;
  // With 2 expected failures the count starts at -2 and ends at 0 if exactly those occur.
  int32_t tried = 0, failures = -Options.ExpectedFailures;
  const double largest = CheckOrvante::CheckFitStream(
      report, checkFile, nParams, tried, Options.Tolerance, failures, Options.LineListMode);
  CheckResult(Options.Check, summary, largest, tried, failures);
}

} // namespace CommandLine
