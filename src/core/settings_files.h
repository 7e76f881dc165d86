#pragma once

namespace velodial {

// The three settings files of a settings directory, by the names a driver
// knows them by: paths are made from them, and a problem names its file so.
inline constexpr char kMainSettingsFile[] = "velodial.ini";
inline constexpr char kDashReaderFile[] = "dash_reader.ini";
inline constexpr char kOverlaySettingsFile[] = "overlay.ini";

}  // namespace velodial
