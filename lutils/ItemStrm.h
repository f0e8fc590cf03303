// Tables of items read line by line, whatever holds them: a CSV, tab- or
// blank-separated text, a spreadsheet workbook or the clipboard's text.
// Empty cells keep their place, numbers are tested as integers or reals,
// and every line has a number for messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

// One cell: its text, and its value when the source stored a number.
struct TItemCell {
  std::string Text;
  double Value = 0;
  bool IsNumber = false;
};

class TItemStream {
public:
  virtual ~TItemStream();
  TItemStream(const TItemStream&) = delete;
  TItemStream& operator=(const TItemStream&) = delete;

  // The current line's number, from 1; later sheets of a workbook add
  // 1000000 times their index (counted from 0).
  int32_t Line();
  // Moves to the next item of the current line; false at its end.
  bool GetFreeItem();
  // The current item as text: empty for an empty cell, the shortest text
  // that reads back to the value for a numeric cell.
  const std::string& Token() const;
  bool IsEmptyToken() const;
  // A number with a whole value in the 32-bit signed range.
  bool IsIntegerToken(int32_t& N) const;
  // A finite number; a numeric cell gives the value the workbook stores.
  bool IsRealToken(double& X) const;
  // Moves to the start of the next line.
  void NextLine();
  // No line is left.
  bool AtEndOfFile();
  // Moves past lines that hold no item with text.
  void SkipBlankLines();

  std::string FileName;
  // The source the stream reads, when it owns it.
  std::unique_ptr<TStream> OwnedStream;

protected:
  TItemStream() = default;
  // The next line of cells, and its number; false when none is left.
  virtual bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) = 0;

private:
  void Fetch();

  std::vector<TItemCell> m_cells;
  int32_t m_line = 0;
  int32_t m_item = -1;
  bool m_fetched = false;
  bool m_eof = false;
};

// Text lines. A line that holds a comma or a tab outside quotes is split at
// each of them (two in a row enclose an empty item; blanks around items are
// trimmed); any other line at runs of blanks. "..." quotes an item, ""
// standing for a quote; a quote left open ends at the line end.
class TTextItemStream : public TItemStream {
public:
  // Reads Stream from its position; the caller keeps it alive.
  TTextItemStream(TStream& Stream, const std::string& FileName);
  ~TTextItemStream() override;

  // The items of one line by the rule above.
  static void SplitLine(std::string_view Line, std::vector<TItemCell>& Cells);

protected:
  bool ReadRow(std::vector<TItemCell>& Cells, int32_t& LineNo) override;

private:
  bool ReadLine(std::string& Line);

  TStream& m_stream;
  std::vector<char> m_buffer;
  size_t m_pos = 0, m_end = 0;
  int32_t m_lineNo = 0;
  bool m_atEnd = false;
  bool m_first = true;
};

namespace ItemStrm {

// The item stream of the text loader: nil for data that holds NUL bytes
// (a binary file is no table of text).
std::unique_ptr<TItemStream> CreateTextItemStream(TStream& Stream, const std::string& FileName);

// An item stream over the named file, or over the clipboard's text when the
// name is empty or "<clipboard>" (the name becomes "<clipboard>"). Each
// spreadsheet-capable loader is tried, last registered first; nil when none
// accepts the data. A file that cannot be opened raises its open error.
std::unique_ptr<TItemStream> SetupImportStream(std::string& FileName);

// The shortest text that reads back to X.
std::string ShortestText(double X);

} // namespace ItemStrm
