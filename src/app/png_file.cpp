#include "app/png_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <string>
#include <system_error>

namespace velodial {
namespace {

QString to_qstring(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

// The directory a file goes into, as the driver would look for it.
std::string directory_of(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
  if (ec) dir = path.parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

}  // namespace

QImage to_qimage(const Image& image) {
  return QImage(image.data(), image.width(), image.height(), image.stride(), QImage::Format_RGB888);
}

Image from_qimage(const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  Image image(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = rgb.constScanLine(y);
    std::copy(line, line + image.stride(), image.row(y));
  }
  return image;
}

Result<> save_png(const Image& image, const std::filesystem::path& path) {
  // Encoded in memory first: a picture that cannot be encoded never touches
  // the disk.
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return fail("could not prepare the picture in memory");
    QImageWriter writer(&buffer, "png");
    if (!writer.write(to_qimage(image))) {
      return fail("could not encode the picture as PNG: " + writer.errorString().toStdString());
    }
  }

  // Written beside the old file and renamed over it only when complete, so a
  // crash or a full disk never leaves a torn picture in its place. Unbuffered,
  // so that every write's failure is seen here rather than lost in a late
  // flush.
  QSaveFile file(to_qstring(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    return fail("cannot create a file in the directory " + directory_of(path) + ": " +
                file.errorString().toStdString());
  }
  qint64 written = 0;
  while (written < bytes.size()) {
    const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
    if (n <= 0) {
      const std::string why = file.errorString().toStdString();
      file.cancelWriting();
      return fail(why);
    }
    written += n;
  }
  if (!file.flush()) {
    const std::string why = file.errorString().toStdString();
    file.cancelWriting();
    return fail(why);
  }
  // commit() syncs the file to disk and renames it; on failure it removes the
  // temporary file itself.
  if (!file.commit()) return fail(file.errorString().toStdString());
  return {};
}

}  // namespace velodial
