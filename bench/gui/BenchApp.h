// The one application object of the window benchmarks, made by whichever
// benchmark runs first (offscreen unless a platform is named) with the
// engine started. It is never destroyed: the input devices that shown
// windows made would be freed after the platform at exit.
#pragma once

#include <QApplication>

#include "orvante/app/OrvanteStartup.h"
#include "wutils/gui/GuiCommand.h"

inline QApplication& BenchApp() {
  static int argc = 1;
  static char name[] = "bench_gui";
  static char* argv[] = {name, nullptr};
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new TGuiApplication(argc, argv);
  Startup::InitOrvante();
  return *app;
}
