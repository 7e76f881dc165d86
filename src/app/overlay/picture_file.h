#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/settings.h"

namespace velodial {

// Pictures larger than this on a side are refused at start-up: one picture of
// 12000 x 12000 pixels alone costs more than half a gigabyte to decode, and no
// overlay is ever that large.
inline constexpr int kMaxPictureSide = 8192;

// Thrown for a picture above kMaxPictureSide on a side, found from the file's
// header before anything is decoded. The overlay turns it into a settings
// error naming the key.
class PictureTooLarge : public std::runtime_error {
 public:
  PictureTooLarge(const std::filesystem::path& path, QSize size);
  QSize size;
};

// Reads a picture, its size checked from the file's header before it is
// decoded (and once more after, for a format whose header does not say), in
// the 32-bit layout that is drawn fastest. Returns a null picture, with the
// reason in `error`, when it cannot be read. Messages name the picture as
// `shown`. Throws PictureTooLarge.
QImage read_picture(const std::filesystem::path& path, const std::filesystem::path& shown,
                    QString& error);

// The picture that `key` of `section` names (a relative path found in the
// settings file's directory). One that cannot be loaded is empty and draws
// nothing, and the driver learns which file it was; one too large is a
// settings error naming the key.
QImage load_picture(const SettingsFile& settings, std::string_view section, std::string_view key);

}  // namespace velodial
