#pragma once

// What the end-to-end tests of the complete Windows program do on the
// desktop: find the windows of a process, press keys through SendInput, and
// say where the overlay belongs over a game window.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image_processing.h"

namespace velodial::test {

// Generous: Wine starts programs slowly, and the cores are shared.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kEventTimeout = std::chrono::seconds(15);

// The path in environment variable `name`; empty when it is not set.
std::filesystem::path env_path(const char* name);

std::wstring widen(const std::string& s);
// ASCII as it is, anything else as '?': for failure messages.
std::string narrow(const std::wstring& s);
std::string describe(const RECT& r);
// The window's title.
std::wstring title_of(HWND w);
std::string describe(const RECT& r);
// Whether `game` is shown, minimized and in front, and which window is in
// front otherwise: what decides whether Velodial shows its overlay.
std::string describe_front(HWND game);

// A top-level window of process `pid` with the given extended style bits (any
// style when 0) and, when `title` is not empty, that title; visible or not.
HWND find_window_of(DWORD pid, DWORD ex_style, const std::wstring& title = {});
// Every top-level window of process `pid`, in the order EnumWindows gives.
std::vector<HWND> windows_of(DWORD pid);

// Fails the current test when SendInput takes no key.
void send_key(WORD vk, bool down);
void tap(WORD vk);
void chord(WORD modifier, WORD vk);

// Where the overlay belongs over `game`: the box's corner plus the game
// window's outer corner, plus `x_adjustment` for x and the title height for
// y; the box's size.
RECT expected_overlay_rect(HWND game, const CropBox& box, int x_adjustment);
// The whole-number value of `key` in the settings file `ini` (the first line
// that sets it); fails the current test when there is none.
int int_setting(const std::filesystem::path& ini, const std::string& key);

}  // namespace velodial::test
