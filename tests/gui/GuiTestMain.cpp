// The main of the window test programs: the application object on the
// offscreen platform (chosen here when nothing else is, so that listing the
// tests needs no display either), the Fusion style and the library's
// start-up. Neither the Qt prompts nor the Qt clipboard are installed: each
// test chooses scripted prompts and the in-memory clipboard, or the real ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QStyleFactory>
#include <QTimer>

#include "tests/TestTempDir.h"
#include "wutils/gui/GuiCommand.h"
#ifdef ORVANTE_GUI_TEST_ENGINE
#include "orvante/app/OrvanteStartup.h"
#else
#include "utils/Startup.h"
#endif

// Leaks LeakSanitizer finds in libraries that are not ours, each with its
// reason; the window test programs only.
extern "C" const char* __lsan_default_suppressions() {
  return
      // fontconfig keeps its configuration and pattern caches for the
      // process's life.
      "leak:libfontconfig.so\n"
      // Qt's platform plugins and font database keep their singletons until
      // exit, some allocated in plugin code that is unloaded first.
      "leak:libQt6Gui.so\n"
      "leak:libqoffscreen.so\n"
      // The weak-reference block of a QPointer that a toolkit frame held when
      // an exception passed through it (the toolkit has no exception
      // cleanups; the window-command test does this on purpose). A QPointer
      // of ours lives in an object that would be reported itself.
      "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
      // dlopen of the platform plugin and its dependencies.
      "leak:libdl.so\n"
      "leak:_dl_open\n";
}

namespace {

// A quit asked for when no event loop runs (a program's last window closing
// after its loop ended, a queued exit that arrives late) stays pending in
// the toolkit and makes every later modal dialog return at once. Each test
// starts with that cleared: one turn of a loop of its own ends it.
class TClearPendingQuit : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
};

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TTestTempDir temp;
  // The settings files of the program go to $HOME, read once: a home of the
  // process's own before anything reads it, so no test touches the real one.
  if (const char* tmp = std::getenv("TEST_TMPDIR")) {
    const std::filesystem::path home = std::filesystem::path(tmp) / "home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (!ec) setenv("HOME", home.c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  TGuiApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#ifdef ORVANTE_GUI_TEST_ENGINE
  Startup::InitOrvante();
#else
  Startup::InitUtils();
#endif
  testing::UnitTest::GetInstance()->listeners().Append(new TClearPendingQuit);
  return RUN_ALL_TESTS();
}
