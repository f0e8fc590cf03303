// The Qt prompts answered through the harness, the filter conversion, the
// Qt clipboard behind the engine's clipboard, and the command wrapper.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#endif

#include "lutils/ExpPlotLoader.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"
#include "wutils/HugeClip.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QtClipboard.h"
#include "wutils/gui/QtPrompts.h"
#include "wutils/gui/WCompat.h"

using GuiTest::TAnswer;

TEST(QtPrompts, AskTextReturnsWhatWasTyped) {
  TQtPrompts prompts;
  auto answered = GuiTest::AnswerModal(TAnswer::Accept, {}, [](QWidget* dialog) {
    QLineEdit* line = dialog->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("B0 = 3.5"));
  });
  std::string text = "old";
  EXPECT_TRUE(prompts.AskText("Value", "New value:", text));
  EXPECT_EQ(text, "B0 = 3.5");
  EXPECT_EQ(answered->Title, QStringLiteral("Value"));

  GuiTest::AnswerModal(TAnswer::Reject);
  text = "kept";
  EXPECT_FALSE(prompts.AskText("Value", "New value:", text));
  EXPECT_EQ(text, "kept");
}

TEST(QtPrompts, ConfirmationsAndMessagesShowTheirText) {
  TQtPrompts prompts;
  struct Case {
    const char* button;
    bool expected;
  };
  for (const Case& c : {Case{"Yes", true}, Case{"No", false}}) {
    auto answered = GuiTest::AnswerModal(TAnswer::Button, QString::fromLatin1(c.button));
    EXPECT_EQ(prompts.ConfirmYesNo("Discard changes?", !c.expected), c.expected) << c.button;
    EXPECT_TRUE(answered->Done);
    EXPECT_EQ(answered->Text, QStringLiteral("Discard changes?"));
  }
  auto warned = GuiTest::AnswerModal(TAnswer::Accept);
  prompts.Warn("15 out of range (1 to 10)");
  EXPECT_EQ(warned->Text, QStringLiteral("15 out of range (1 to 10)"));
  auto error = GuiTest::AnswerModal(TAnswer::Button, QStringLiteral("OK"));
  prompts.ErrorBox("Orvante", "File not found");
  EXPECT_TRUE(error->Done);
  EXPECT_EQ(error->Title, QStringLiteral("Orvante"));
  EXPECT_EQ(error->Text, QStringLiteral("File not found"));
}

TEST(QtPrompts, SystemFiltersBecomeQtFilters) {
  const std::pair<const char*, const char*> cases[] = {
      {"Text files|*.txt;*.csv|All|*|", "Text files (*.txt *.csv);;All (*)"},
      {"Projects|*.ovt", "Projects (*.ovt)"},
      {"", ""},
  };
  for (const auto& [system, qt] : cases)
    EXPECT_EQ(QtPrompts::QtFilter(system).toStdString(), qt) << system;
}

TEST(QtClipboard, TextAndNumberedFormatsRoundTrip) {
  HugeClip::Init();
  TQtClipboard clip;
  Clipboard::SetClipboard(&clip);
  struct TRestore {
    ~TRestore() { Clipboard::SetClipboard(nullptr); }
  } restore;

  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(WCompat::ClipboardHasText());
  const uint32_t format = 0xC123;
  const std::string bytes("node\0data", 9);
  {
    Clipboard::TOpen open;
    clip.SetText("J  Energy\n1  3.84\n");
    clip.SetData(format, bytes.data(), bytes.size());
  }
  // Both formats of one session reach the system clipboard together.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "J  Energy\n1  3.84\n");
  EXPECT_TRUE(WCompat::ClipboardHasText());
  ASSERT_TRUE(clip.HasFormat(format));
  TMemoryStream data;
  EXPECT_TRUE(clip.GetData(format, data));
  EXPECT_EQ(std::string(static_cast<const char*>(data.Memory()), size_t(data.Size())), bytes);

  // What another program put there reads through the engine's text stream.
  QGuiApplication::clipboard()->setText(QStringLiteral("12.5 7\n"));
  EXPECT_FALSE(clip.HasFormat(format));
  auto stream = TTextStream::CreateFromClipboard(clip.TextFormat());
  // The block carries the text's terminating zero.
  EXPECT_STREQ(stream->RestOfFile().c_str(), "12.5 7\n");

  // Text is UTF-8 on both sides: other programs see the characters, and
  // their characters come back as UTF-8.
  const std::string units = "\xCE\xBD / cm\xE2\x81\xBB\xC2\xB9"; // nu / cm^-1
  clip.SetText(units);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\u03BD / cm\u207B\u00B9"));
  QGuiApplication::clipboard()->setText(QStringLiteral("\u00C5"));
  TMemoryStream text;
  EXPECT_TRUE(clip.GetData(clip.TextFormat(), text));
  EXPECT_EQ(std::string(static_cast<const char*>(text.Memory()), size_t(text.Size())), "\xC3\x85");
  // A numbered format is a private type of its own, not text.
  clip.SetData(format, bytes.data(), bytes.size());
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-orvante-format-49443")));
  EXPECT_FALSE(mime->hasText());
}

namespace {
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
struct TLeaksIgnored {
  TLeaksIgnored() { __lsan_disable(); }
  ~TLeaksIgnored() { __lsan_enable(); }
};
#else
struct TLeaksIgnored {
  TLeaksIgnored() {}
  ~TLeaksIgnored() {}
};
#endif

// A widget whose mouse handler raises, as a faulty window command would.
class TRaisingWidget : public QWidget {
public:
  int Presses = 0;

protected:
  void mousePressEvent(QMouseEvent*) override {
    ++Presses;
    throw EReportException("Calculation in progress");
  }
};
} // namespace

TEST(GuiCommand, FailuresAreShownAndNeverEscape) {
  TScriptedPrompts scripted;
  Prompts::TScopedPrompts installed(scripted);

  // The silent abort of a field's check: nothing shown, nothing changed.
  TSpinBox spin;
  spin.SetText(QString());
  int model = 5;
  QAction action(QStringLiteral("Apply"));
  QObject::connect(&action, &QAction::triggered,
                   [&] { GuiCommand::Run([&] { model = spin.ValueAB(); }); });
  action.trigger();
  EXPECT_EQ(model, 5);
  EXPECT_TRUE(scripted.Asked.empty());
  EXPECT_TRUE(spin.Faulty());

  // A report is shown with the system's message and the command returns.
  bool after = false;
  EXPECT_FALSE(GuiCommand::Run([&] {
    throw EReportException("No molecule selected");
    after = true;
  }));
  EXPECT_FALSE(after);
  ASSERT_EQ(scripted.Asked.size(), 1u);
  EXPECT_EQ(scripted.Asked[0], "ErrorBox: Orvante: No molecule selected");

  // An event handler that raises: the application object shows it. The
  // toolkit's own frames are built without exception cleanups, so what they
  // held is lost on the way out: the net keeps the program alive, and the
  // windows' handlers run through the wrapper themselves. What the toolkit
  // loses here is not reported.
  TRaisingWidget widget;
  widget.resize(50, 50);
  widget.show();
  {
    TLeaksIgnored ignored;
    QTest::mouseClick(&widget, Qt::LeftButton);
  }
  EXPECT_EQ(widget.Presses, 1);
  ASSERT_EQ(scripted.Asked.size(), 2u);
  EXPECT_EQ(scripted.Asked[1], "ErrorBox: Orvante: Calculation in progress");
}

TEST(QtPrompts, LoaderQuestionsAreAYesNoCancelBox) {
  QtPrompts::InstallLoaderQuestion(true);
  struct TRemove {
    ~TRemove() { QtPrompts::InstallLoaderQuestion(false); }
  } remove;
  TInteractivePlotLoaderConnector connector(nullptr, "trace.txt");
  auto asked = GuiTest::AnswerModal(TAnswer::Button, QStringLiteral("Yes"));
  connector.ReportError("Bad value in line 3", false);
  EXPECT_EQ(asked->Text, QStringLiteral("Bad value in line 3. Report further errors?"));
  GuiTest::AnswerModal(TAnswer::Button, QStringLiteral("Cancel"));
  EXPECT_THROW(connector.ReportError("Bad value in line 4", false), EAbort);
  // No: the rest of the file's errors are only logged.
  GuiTest::AnswerModal(TAnswer::Button, QStringLiteral("No"));
  connector.ReportError("Bad value in line 5", false);
  connector.ReportError("Bad value in line 6", false); // asks nothing now
}
