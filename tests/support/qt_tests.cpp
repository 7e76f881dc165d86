#include "qt_tests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "run_all_tests.h"

namespace velodial::test {
namespace {

QtMessageHandler qt_default_handler = nullptr;

void fail_on_warning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt falls back to a private directory itself, and Velodial keeps the
  // remark from its drivers too: it speaks of the machine, not of the code.
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (type == QtWarningMsg || type == QtCriticalMsg) {
    ADD_FAILURE() << "Qt warned: " << message.toStdString();
  }
  // Still printed as Qt would, so the failure shows in context.
  qt_default_handler(type, context, message);
}

}  // namespace

int run_qt_tests(int argc, char** argv, const std::vector<std::string>& qt_arguments) {
  ::testing::InitGoogleTest(&argc, argv);
  qt_default_handler = qInstallMessageHandler(fail_on_warning);
  std::vector<std::string> copies(qt_arguments);
  std::vector<char*> qt_argv = {argv[0]};
  if (qt_arguments.empty()) {
    for (int i = 1; i < argc; ++i) qt_argv.push_back(argv[i]);
  }
  for (std::string& a : copies) qt_argv.push_back(a.data());
  int qt_argc = static_cast<int>(qt_argv.size());
  qt_argv.push_back(nullptr);
  QApplication app(qt_argc, qt_argv.data());
  return run_all_tests();
}

}  // namespace velodial::test
