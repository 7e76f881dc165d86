/*
 * Turns a picture file named in the settings into a 32-bit image ready to draw. load_picture
 * resolves the path and passes it to read_picture, which signals its two failures differently: an
 * unreadable file gives a null picture and a reason, an oversized one throws PictureTooLarge.
 * load_picture reports the first and still returns the null picture, and hands the second to the
 * settings' own failure.
 */
#include "app/overlay/picture_file.h"

#include <QImageReader>
#include <string>

#include "core/console.h"

namespace velodial {
namespace {

// Goes through UTF-16, QString's own encoding, so that no character of the name depends on the
// narrow encoding.
QString to_qstring(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

bool too_large(QSize size) {
  return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide;
}

}  // namespace

PictureTooLarge::PictureTooLarge(const std::filesystem::path& path, QSize size_)
    : std::runtime_error("the picture " + path.string() + " is " + std::to_string(size_.width()) +
                         " x " + std::to_string(size_.height()) +
                         " pixels; pictures may be at most " + std::to_string(kMaxPictureSide) +
                         " pixels on a side"),
      size(size_) {}

QImage read_picture(const std::filesystem::path& path, const std::filesystem::path& shown,
                    QString& error) {
  QImageReader reader(to_qstring(path));
  const QSize header = reader.size();
  if (header.isValid() && too_large(header)) throw PictureTooLarge(shown, header);
  QImage picture = reader.read();
  if (picture.isNull()) {
    error = reader.errorString();
    return {};
  }
  if (too_large(picture.size())) throw PictureTooLarge(shown, picture.size());
  // The scaling copies pixels as 32-bit words, so palette and other layouts must be converted
  // here.
  return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
}

QImage load_picture(const SettingsFile& settings, std::string_view section, std::string_view key) {
  const std::filesystem::path path = settings.get_path(section, key);
  QString error;
  try {
    QImage picture = read_picture(path, path, error);
    if (picture.isNull()) {
      say_error("Failed to load image from " + path.string() + " (" + std::string(key) + " in [" +
                std::string(section) + "] of " + settings.name() + "): " + error.toStdString() +
                "; it draws nothing");
    }
    return picture;
  } catch (const PictureTooLarge& e) {
    // Nothing is returned after this call, so fail has to leave by throwing.
    settings.fail(section, key, e.what());
  }
}

}  // namespace velodial
