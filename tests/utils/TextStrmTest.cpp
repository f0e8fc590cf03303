/*
 * Feeds short texts to TTextStream and TFreeFormatStream and checks the items, line numbers,
 * positions and error messages that come back. A text goes into a memory stream or a temporary
 * file, a text stream is set on top of it, and the test takes items until the line or record ends,
 * then moves on. NextLine and NextRecord return true when nothing follows, so the loops over a
 * text run until they do. A text stream works through a pointer to its memory stream, so the
 * memory stream is declared first and outlives it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

#include "utils/Huge.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

namespace {

// Reads a whole text the way importers do and writes a transcript:
// [item] for an item, [] for an empty item, / for each line (or record) end.
std::string Scan(const std::string& text, const std::function<void(TTextStream&)>& setup = {},
                 bool freeFormat = false) {
  TMemoryStream m(text);
  std::unique_ptr<TTextStream> t;
  if (freeFormat)
    t = std::make_unique<TFreeFormatStream>(&m);
  else
    t = std::make_unique<TTextStream>(&m);
  if (setup) setup(*t);
  std::string r;
  // A reader that stopped advancing would hang the test. After 200 rounds the transcript ends in
  // <loop> instead, which matches no expected text.
  for (int guard = 0; guard < 200; ++guard) {
    // GetFreeItem returns false both for an empty item and at the end of a line, so AtEndOfLine
    // has to tell them apart. For "a,,b" with Commas the second call fails short of the line end
    // and gives [], hence [a][][b].
    if (t->GetFreeItem()) {
      r += "[" + t->Token + "]";
    } else if (!t->AtEndOfLine()) {
      r += "[]";
    } else {
      // True means there was nothing to move on to, and the transcript is returned before a slash
      // is added. The slashes therefore count successful moves.
      if (freeFormat ? t->NextRecord() : t->NextLine()) return r;
      r += "/";
    }
  }
  return r + "<loop>";
}

// The assignment replaces the whole separator set instead of adding to it, which is why
// TabsAndCommas has to name both kinds.
void Commas(TTextStream& t) {
  t.Separators = {TItemSeparator::isComma};
}
void TabsAndCommas(TTextStream& t) {
  t.Separators = {TItemSeparator::isTab, TItemSeparator::isComma};
}
void Terminated(TTextStream& t) {
  t.UseTerminators = true;
}

} // namespace

TEST(TextStrm, ScannerTable) {
  struct Case {
    const char* name;
    // The NUL case passes a length because the text would otherwise stop at its first NUL, and
    // splits the literal because \03 would be one octal escape. Its 7 characters are 1, NUL,
    // blank, 2, NUL, NUL, 3: the blank joins the first NUL, while the last two NULs enclose an
    // empty item.
    std::string text;
    // Scan skips an empty setup, so such a row runs with the stream's default separators and
    // terminator setting.
    std::function<void(TTextStream&)> setup;
    bool freeFormat;
    // A closing comma opens no further item, and a lone pair of quotes leaves no trace. In free
    // format a line end merely separates: "1 2\n3/ 9\n4" is one record of three items, the 9 after
    // the slash is passed over, and 4 starts the next record.
    std::string expect;
  } cases[] = {
      {"mixed line ends", "1 2\r\n3\n\n4", {}, false, "[1][2]/[3]//[4]"},
      {"CR CR is two line ends", "a\r\rb", {}, false, "[a]//[b]"},
      {"LF LF is two line ends", "a\n\nb", {}, false, "[a]//[b]"},
      {"LF CR is one line end", "a\n\rb", {}, false, "[a]/[b]"},
      {"CR LF is one line end", "a\r\nb", {}, false, "[a]/[b]"},
      {"two tabs enclose an empty item", "a\t\tb", {}, false, "[a][][b]"},
      {"a blank joins the tab", "a \tb", {}, false, "[a][b]"},
      {"blanks separate", "a  b", {}, false, "[a][b]"},
      {"tab inside quotes", "\"x\ty\" z", {}, false, "[x\ty][z]"},
      {"two commas", "a,,b", Commas, false, "[a][][b]"},
      {"leading comma", ",b", Commas, false, "[][b]"},
      {"blank before comma", "a ,b", Commas, false, "[a][b]"},
      {"trailing comma", "a,", Commas, false, "[a]"},
      {"comma blank comma", "a, ,b", TabsAndCommas, false, "[a][][b]"},
      {"quoted blank", "\"x y\" z", {}, false, "[x y][z]"},
      {"doubled quote", "'it''s'", {}, false, "[it's]"},
      {"mark inside unquoted item", "ab\"c\"", {}, false, "[ab\"c\"]"},
      {"item ends at closing mark", "\"ab\"cd", {}, false, "[ab][cd]"},
      {"unclosed quote ends at line end", "\"abc\nx", {}, false, "[abc]/[x]"},
      {"empty quoted item", "\"\"", {}, false, ""},
      {"separators and terminators inside quotes", "\"a,b;c\" d",
       [](TTextStream& t) {
         Commas(t);
         Terminated(t);
       },
       false, "[a,b;c][d]"},
      {"terminator in line mode", "1 2 # note\nx", Terminated, false, "[1][2]/[x]"},
      {"NUL inside the text separates",
       std::string("1\0 2\0\0"
                   "3",
                   7),
       [](TTextStream& t) { t.NulIsEOF = false; }, false, "[1][2][][3]"},
      {"free format records", "1 2\n3/ 9\n4", {}, true, "[1][2][3]/[4]"},
      {"free format spans lines", "1,\n2 3", {}, true, "[1][2][3]"},
      {"control characters are ordinary", "a\001b \032\n\f", {}, false, "[a\001b][\032]/[\f]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scan(c.text, c.setup, c.freeFormat), c.expect) << c.name;
}

TEST(TextStrm, LinesAndEndOfFile) {
  TMemoryStream m("1 2\r\n3\n\n4");
  TTextStream t(&m);
  EXPECT_EQ(t.NextInteger(), 1);
  EXPECT_EQ(t.NextInteger(), 2);
  EXPECT_FALSE(t.NextLine());
  // CR LF has moved the count by one, from 1 to 2.
  EXPECT_EQ(t.Line, 2);
  EXPECT_EQ(t.NextInteger(), 3);
  EXPECT_FALSE(t.NextLine());
  EXPECT_FALSE(t.GetFreeItem());
  EXPECT_FALSE(t.NextLine());
  EXPECT_EQ(t.Line, 4);
  EXPECT_EQ(t.NextInteger(), 4);
  EXPECT_TRUE(t.AtEndOfFile());
  EXPECT_TRUE(t.NextLine());

  // NextLine drops whatever is still unread, here a whole line of two words.
  TMemoryStream m2("skip me\nnext");
  TTextStream t2(&m2);
  EXPECT_FALSE(t2.NextLine());
  EXPECT_EQ(t2.Line, 2);
  EXPECT_EQ(t2.NextString(), "next");
}

TEST(TextStrm, TerminatorCommentAndRecords) {
  TMemoryStream m("1 2 # note\nx");
  TTextStream t(&m);
  t.UseTerminators = true;
  // Both numbers are passed, so the next thing on the line is the terminator, where GetFreeItem
  // finds no item although text follows.
  t.SkipItems(2);
  EXPECT_FALSE(t.GetFreeItem());
  EXPECT_FALSE(t.NextLine());
  // Moving to the next line leaves the first word after the terminator in Token.
  EXPECT_EQ(t.Token, "note");

  TMemoryStream f("1 2\n3/ 9\n4");
  TFreeFormatStream ff(&f);
  int32_t a, b, c, d = -5;
  // The record runs over the line end, so a, b and c take 1, 2 and 3. The slash stops the reading
  // there: the result is the number of values read, and d keeps its old value.
  EXPECT_EQ(ff.ReadIntegers({&a, &b, &c, &d}), 3);
  EXPECT_EQ(d, -5);
  EXPECT_FALSE(ff.NextIntegerVar(d)); // after the record terminator: no error
  EXPECT_FALSE(ff.NextRecord());
  EXPECT_EQ(ff.Token, "9");
  EXPECT_EQ(ff.NextInteger(), 4);
  // The text is used up here, and the free format stream again answers false without touching d.
  EXPECT_FALSE(ff.NextIntegerVar(d));
  EXPECT_EQ(d, -5);

  // NUL as an ordinary separator: the record walk still ends
  TMemoryStream withNul(std::string("1\0\0 2/x\n3", 10));
  TFreeFormatStream fn(&withNul);
  // The record walk meets an empty item between the two NULs. It must step over that and the 2 to
  // reach the slash, then drop the x and the line end, so that 3 is read next.
  fn.NulIsEOF = false;
  EXPECT_FALSE(fn.NextRecord());
  EXPECT_EQ(fn.NextInteger(), 3);
}

TEST(TextStrm, NextRecordKeepsTheTextAfterTheTerminator) {
  // Items left unread, a record over two lines, a record ended on its own.
  TMemoryStream m("1 2\n3 4 /  ground state \n5 /\n6 7; x\n");
  TFreeFormatStream f(&m);
  EXPECT_EQ(f.NextInteger(), 1);
  // Passes the unread 2, 3 and 4 on the way to the slash. PassedText then holds the text up to the
  // line end, without the blanks around it.
  EXPECT_FALSE(f.NextRecord());
  EXPECT_EQ(f.PassedText, "ground state");
  EXPECT_EQ(f.NextInteger(), 5);
  // At a terminator NextInteger returns the given default and stays in the record; NextRecord is
  // still needed to get to the 6.
  EXPECT_EQ(f.NextInteger(-1), -1);
  EXPECT_FALSE(f.NextRecord());
  EXPECT_EQ(f.PassedText, "");
  EXPECT_EQ(f.NextInteger(), 6);
  f.NextRecord();
  EXPECT_EQ(f.PassedText, "x");
  // With no record left, PassedText is cleared and does not keep the x.
  EXPECT_TRUE(f.NextRecord());
  EXPECT_EQ(f.PassedText, "");
}

TEST(TextStrm, NextRecordOfLineRecordsStepsOverEmptyLines) {
  // Each line a record: NextRecord moves on line by line exactly as NextLine
  // does, whatever the line ends and however much of the line was read.
  const std::string texts[] = {"a\n\nb\nc", "a b\r\n\r\n\r\nb", "\n\n\n", "a # x\n\nb\n",
                               "\r\r x\n\r\n"};
  // Returns the value of Line after each successful move, by NextRecord or NextLine as asked. The
  // bound of 20 ends the walk if a move never reports the end.
  auto walk = [](const std::string& text, bool readFirstItem, bool records) {
    TMemoryStream m(text);
    TTextStream t(&m);
    t.UseTerminators = true;
    if (readFirstItem) t.GetFreeItem();
    std::vector<int32_t> lines;
    for (int guard = 0; guard < 20 && !(records ? t.NextRecord() : t.NextLine()); ++guard)
      lines.push_back(t.Line);
    return lines;
  };
  for (const std::string& text : texts)
    for (bool first : {false, true}) {
      const std::vector<int32_t> byLine = walk(text, first, false);
      // Two empty lists would compare equal and prove nothing, so the reference walk must have
      // moved at least once.
      EXPECT_FALSE(byLine.empty()) << text;
      EXPECT_EQ(walk(text, first, true), byLine) << text << first;
    }
  TMemoryStream m("a\n\nb 7\n");
  TTextStream t(&m);
  EXPECT_FALSE(t.NextRecord());
  EXPECT_FALSE(t.GetFreeItem());
  EXPECT_FALSE(t.NextRecord());
  EXPECT_EQ(t.NextString(), "b");
  EXPECT_EQ(t.NextInteger(), 7);
}

TEST(TextStrm, ConversionsAndErrors) {
  TMemoryStream m("nan NaN **** 1.5d3 x");
  TTextStream t(&m);
  // A run of asterisks is read as NaN, like the word itself in either spelling.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::isnan(t.NextDouble()));
  // The letter d is accepted as an exponent mark, so 1.5d3 is 1.5 times 1000.
  EXPECT_EQ(t.NextDouble(), 1500);
  try {
    t.NextDouble();
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_NE(std::string(e.what()).find("Error reading data file on line 1 column "),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find(": Bad Floating Point Number (x)"), std::string::npos);
  }

  TMemoryStream only("x");
  TTextStream t1(&only);
  try {
    t1.NextDouble();
    FAIL();
  } catch (const EReportException& e) {
    // The item starts the line and is reported at column 0, while line numbers start at 1.
    EXPECT_STREQ(e.what(),
                 "Error reading data file on line 1 column 0: Bad Floating Point Number (x)");
  }

  TMemoryStream words("yes 12x -1 4294967295");
  TTextStream t2(&words);
  t2.FileName = "obs.txt";
  EXPECT_TRUE(t2.GetFreeItem());
  EXPECT_TRUE(t2.BooleanToken());
  // A failed conversion has already consumed its item: the next GetFreeItem brings -1, not 12x
  // again.
  EXPECT_THROW(t2.NextInteger(), EReportException);
  EXPECT_TRUE(t2.GetFreeItem());
  EXPECT_THROW(t2.CardinalToken(), EReportException);
  EXPECT_TRUE(t2.GetFreeItem());
  // 4294967295 is the largest 32-bit unsigned value, so the conversion must not pass through a
  // signed 32-bit integer.
  EXPECT_EQ(t2.CardinalToken(), 4294967295u);
  int32_t n = 7;
  try {
    // Nothing is left to read. In line mode that is an error, whereas the free format stream
    // returns false, but in both cases the variable keeps its value.
    t2.NextIntegerVar(n);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No integer");
  }
  EXPECT_EQ(n, 7);
}

TEST(TextStrm, TokenLengthLimit) {
  // The limit is inclusive: an item of exactly MaxTokenLength characters is read, and one more
  // character raises the error.
  std::string ok(TTextStream::MaxTokenLength, 'a');
  TMemoryStream m1(ok);
  TTextStream t1(&m1);
  EXPECT_EQ(t1.NextString(), ok);
  TMemoryStream m2(ok + "a");
  TTextStream t2(&m2);
  try {
    t2.NextString();
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_NE(std::string(e.what()).find("Token too long"), std::string::npos);
  }
  // A message quotes at most 200 characters of the token, however long it is.
  TMemoryStream m3(std::string(5'000'000, 'x'));
  TTextStream t3(&m3);
  try {
    t3.NextString();
    FAIL();
  } catch (const EReportException& e) {
    const std::string what = e.what();
    // Leaves less than 100 characters for the wording around the 200 quoted ones.
    EXPECT_LT(what.size(), 300u);
    EXPECT_NE(what.find(std::string(200, 'x') + "...)"), std::string::npos) << what.substr(0, 80);
  }
}

TEST(TextStrm, RestOfLineAndNextToken) {
  TMemoryStream m("a b c");
  TTextStream t(&m);
  EXPECT_EQ(t.NextString(), "a");
  // The blank that ended the item a has not been consumed and comes back as part of the rest.
  EXPECT_EQ(t.RestOfLine(), " b c");
  EXPECT_FALSE(t.GetFreeItem());
  EXPECT_TRUE(t.AtEndOfLine());

  std::string s = "  ab  cd ";
  EXPECT_EQ(NextTok::NextToken(s), "ab");
  // The blanks after the item are removed from the string with it, but the one at the end stays.
  EXPECT_EQ(s, "cd ");
  s = "   ";
  EXPECT_EQ(NextTok::NextToken(s), "");
  EXPECT_EQ(s, "");
}

// A memory stream hands over the rest of a line in one piece; the file
// stream, read through its buffer, is the reference: the same texts, line
// numbers and items after them, for every kind of line end and a last line
// without one.
TEST(TextStrm, RestOfLineFromMemoryAsFromAFile) {
  const std::string content = "1 ab c\r\n2  7 x\n\n\r4 mid\r\r6 tail 5\n\r8 last";
  char name[] = "/tmp/orvante_textstrm_XXXXXX";
  // mkstemp writes the final name into the array, which must therefore be writable, and creates
  // the file.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  auto read = [](TTextStream& t) {
    std::vector<std::string> got;
    int32_t lines = 0;
    do {
      const int32_t first = t.NextInteger(-1); // an item, then the rest
      got.push_back(std::to_string(first) + "|" + t.RestOfLine() + "|" + std::to_string(t.Line));
    } while (!t.NextLine() && ++lines < 50);
    return got;
  };
  TMemoryStream m(content);
  TTextStream fromMemory(&m);
  TTextStream fromFile(name, false);
  const std::vector<std::string> want = read(fromFile);
  EXPECT_EQ(read(fromMemory), want);
  EXPECT_EQ(want.size(), 7u); // LF CR and CR LF are one line end each
  std::remove(name);
}

TEST(TextStrm, RewindRestartsLineCountAndSeeksStayInside) {
  char name[] = "/tmp/orvante_textstrm_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string content = "1\n2\nbad\n";
  ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  for (bool whole : {false, true}) {
    TTextStream t(name, whole);
    // Runs to the end of the text, so that Line has moved on before the rewind and has to be set
    // back.
    while (!t.NextLine()) {
    }
    t.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(t.Line, 1);
    EXPECT_EQ(t.NextInteger(), 1);
    t.NextLine();
    t.NextLine();
    try {
      t.NextInteger();
      FAIL();
    } catch (const EReportException& e) {
      EXPECT_NE(std::string(e.what()).find("on line 3 "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
    }
    if (whole) { // memory mode: a seek past the end stops at the end of the content
      // The content is 8 bytes long, so the request is for offset 18 and the result is 8.
      EXPECT_EQ(t.Seek(10, TSeekOrigin::soEnd), int64_t(content.size()));
      EXPECT_EQ(t.GetCh(), 0);
      EXPECT_TRUE(t.AtEndOfFile());
    }
  }
  std::remove(name);
}

TEST(TextStrm, WritesAndReadsBack) {
  TTextStream t;
  // Each call returns the stream, which allows the chain. PutFloat leaves out the zero before the
  // point, and NextDouble reads .25 back as 0.25.
  t.PutString("x").Space().PutInteger(-12).Tab().PutFloat(0.25).NewLine().Format("%d|%s", 3, "y");
  t.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(t.RestOfFile(), "x -12\t.25\n3|y");
  t.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(t.NextString(), "x");
  EXPECT_EQ(t.NextInteger(), -12);
  EXPECT_EQ(t.NextDouble(), 0.25);
}

// A reader takes a text header through the text stream and goes on with the
// binary rest on the raw memory stream: the raw stream must stand where the
// text stream's reading ended, not a read-ahead later.
TEST(TextStrm, MemoryStreamPositionIsTheTextStreamsOwn) {
  // The explicit length of 9 keeps the NUL and the six letters behind it.
  const std::string rest("\x01\x02\0binary", 9);
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    const std::string header = std::string("ORV 2") + eol + "count 7" + eol;
    TMemoryStream m(header + rest);
    TTextStream t(&m);
    EXPECT_EQ(t.NextString(), "ORV");
    EXPECT_EQ(t.NextInteger(), 2);
    EXPECT_FALSE(t.NextLine());
    // The c of count is at offset 6 with LF and 7 with CR LF, so the line end must have been
    // consumed whole and nothing after it.
    EXPECT_EQ(m.Position(), int64_t(header.find("count")));
    EXPECT_EQ(t.NextString(), "count");
    EXPECT_EQ(t.NextInteger(), 7);
    EXPECT_FALSE(t.NextLine());
    EXPECT_EQ(t.Position(), int64_t(header.size()));
    EXPECT_EQ(m.Position(), int64_t(header.size()));
    EXPECT_EQ(m.ReadRest(), rest);
  }
  // A line read whole leaves the raw stream at the line end it stopped at.
  THugeMemoryStream h;
  h.WriteString("title line\nrest");
  h.SetPosition(0);
  TTextStream t(&h);
  EXPECT_EQ(t.RestOfLine(), "title line");
  // The title takes offsets 0 to 9 and the LF offset 10, so 11 is the first byte of the rest.
  EXPECT_EQ(h.Position(), 11);
  EXPECT_EQ(h.ReadRest(), "rest");
}

// Asking where the stream stands (a progress display does it every so many
// lines) changes nothing it reads: every line and item comes through, from
// memory and from a file, at every point of a line.
TEST(TextStrm, APositionQueryLeavesTheReadingAlone) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += std::to_string(i) + " " + std::to_string(2 * i) + (i % 3 ? "\r\n" : "\n");
  char path[] = "/tmp/orvante_posqXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  // Sources 0 and 1 are the line stream from memory and from a file, 2 and 3 the free format
  // stream from the same two. The query comes before the first number, between the two, or after
  // the line end.
  for (int source = 0; source < 4; ++source)
    for (int where = 0; where < 3; ++where) {
      TMemoryStream m(text);
      std::unique_ptr<TTextStream> t;
      if (source == 0) t = std::make_unique<TTextStream>(&m);
      if (source == 1) t = std::make_unique<TTextStream>(path, false);
      if (source == 2) t = std::make_unique<TFreeFormatStream>(&m);
      if (source == 3) t = std::make_unique<TFreeFormatStream>(path, false);
      int lines = 0;
      bool atEnd = false;
      while (!atEnd) {
        if (where == 0) (void)t->Position();
        const int32_t a = t->NextInteger(-1);
        if (where == 1) (void)t->Position();
        const int32_t b = t->NextInteger(-1);
        // The numbers in the text are not negative, so two defaults of -1 mean that nothing was
        // read.
        if (a < 0 && b < 0) break;
        EXPECT_EQ(a, lines) << source << where;
        EXPECT_EQ(b, 2 * lines) << source << where;
        ++lines;
        atEnd = t->NextLine();
        if (where == 2) (void)t->Position();
      }
      EXPECT_EQ(lines, 3000) << source << where;
    }
  unlink(path);
}
