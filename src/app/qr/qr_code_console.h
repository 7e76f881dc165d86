#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velodial {

// The light modules' share of the quiet zone around the code, on each side:
// the four modules the QR standard asks for.
inline constexpr int kQrQuietModules = 4;

// The QR code of `text` (its bytes as they are, e.g. a URL) as console lines
// to print one below the other, for a phone's camera to read off the screen.
//
// Each character holds two modules, one above the other, drawn with the
// half blocks "▀", "▄", "█" and a space (UTF-8). The blocks draw the LIGHT
// modules and the quiet zone, the spaces leave the DARK ones to the
// console's background: consoles mostly show light text on a dark
// background (cmd, PowerShell, Windows Terminal and most Linux terminals by
// default), and there the code comes out dark on light, as every camera
// reads it; the solid frame of the quiet zone also sets it off from the
// text around it. On a dark-on-light console the code comes out inverted,
// which many phone readers accept too.
//
// All lines have the same width, the code's modules plus the quiet zone on
// both sides, and no trailing blank; an odd last module row is paired with
// one more light row. Error correction level M (15 %), the smallest
// version that holds the text. No lines when the text cannot be a QR code
// (more than 2331 bytes at that level).
std::vector<std::string> qr_code_console_lines(std::string_view text);

}  // namespace velodial
