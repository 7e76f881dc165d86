#pragma once

#include <QImage>
#include <filesystem>

#include "core/image.h"
#include "core/result.h"

namespace velodial {

// A picture of ours as a Qt image that shares its pixels (valid while `image`
// lives and is not resized).
QImage to_qimage(const Image& image);
// A Qt image of any format as a picture of ours.
Image from_qimage(const QImage& picture);

// Saves a picture as a PNG file, replacing any earlier file of that name only
// once the new one is complete on disk. On failure the earlier file is
// untouched and no temporary file is left behind.
Result<> save_png(const Image& image, const std::filesystem::path& path);

}  // namespace velodial
