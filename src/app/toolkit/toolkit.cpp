/*
 * Sets Qt up through environment variables and one application attribute, and puts a message
 * filter in front of Qt's own handler.
 */
#include "app/toolkit/toolkit.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "platform/platform.h"

namespace velodial {
namespace {

QtMessageHandler toolkit_default_handler = nullptr;

void filter_toolkit_messages(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
  // Qt falls back to a private directory itself; the line says nothing a
  // driver can act on.
  if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (toolkit_default_handler != nullptr) toolkit_default_handler(type, context, message);
}

// A variable set to an empty string still counts as set and is kept.
void set_default(const char* name, const char* value) {
  if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

}  // namespace

void prepare_toolkit() {
  set_default("QT_XCB_GL_INTEGRATION", "none");
  set_default("QT_QPA_PLATFORM", toolkit_platform_plugin());

  // Unlike the two defaults above, these are removed even when the user set them.
  for (const char* name :
       {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
        "QT_ENABLE_HIGHDPI_SCALING", "QT_DEVICE_PIXEL_RATIO", "QT_SCALE_FACTOR_ROUNDING_POLICY"}) {
    qunsetenv(name);
  }
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);

  // Installed once only: a second call would save the filter as its own default, and a message
  // passed on would recurse without end.
  if (toolkit_default_handler == nullptr) {
    toolkit_default_handler = qInstallMessageHandler(filter_toolkit_messages);
  }
}

}  // namespace velodial
