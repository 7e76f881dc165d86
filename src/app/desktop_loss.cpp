#include "app/desktop_loss.h"

#include <QString>
#include <QtGlobal>

#include "platform/platform.h"

namespace velodial {
namespace {

QtMessageHandler qt_default_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt ends the process itself after the message that says its own
  // connection broke.
  end_if_toolkit_lost_desktop(message.toStdString());
  // Any other complaint may be the first sign of the same loss: a request
  // Qt was waiting on when the server went (a shared-memory segment for its
  // backing store, say) fails with a warning of its own before its event
  // thread notices. The driver is told about the loss, not about that; a
  // warning from a server that still answers is a real one and shown.
  confirm_desktop_answers();
  if (qt_default_handler != nullptr) qt_default_handler(type, context, message);
}

}  // namespace

void end_when_desktop_lost_under_qt() {
  end_when_desktop_lost();
  QtMessageHandler previous = qInstallMessageHandler(on_qt_message);
  if (previous != on_qt_message) qt_default_handler = previous;
}

}  // namespace velodial
