#include "core/capture_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

namespace velodial {
namespace {

// Writes a picture of one shade into the spare buffer; `got` says whether
// the capture counts as got.
bool fill(Image& buffer, std::uint8_t shade, bool got = true) {
  buffer.resize(64, 48, PixelFormat::bgrx);
  for (int y = 0; y < buffer.height(); ++y)
    for (int x = 0; x < buffer.width(); ++x) buffer.set_pixel(x, y, {shade, shade, shade});
  return got;
}

const Image& capture_into(CaptureExchange& exchange, std::uint8_t shade) {
  const Image* latest = exchange.renew([&](Image& buffer) { return fill(buffer, shade); });
  EXPECT_NE(latest, nullptr);
  return *latest;
}

bool all_of_shade(const Image& image, std::uint8_t shade) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != Rgb{shade, shade, shade}) return false;
  return true;
}

TEST(CaptureExchange, NothingBeforeTheFirstCapture) {
  CaptureExchange exchange;
  EXPECT_FALSE(exchange.latest());
}

// A capture that was not got (the window went away mid-way) may have
// scribbled over its spare buffer, but the latest capture stays the one
// before, for the watch thread and the actions alike.
TEST(CaptureExchange, AFailedCaptureLeavesTheLatestAsItWas) {
  CaptureExchange exchange;
  EXPECT_EQ(exchange.renew([](Image& buffer) { return fill(buffer, 9, false); }), nullptr);
  EXPECT_FALSE(exchange.latest());

  const Image& first = capture_into(exchange, 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_EQ(exchange.renew([](Image& buffer) { return fill(buffer, 9, false); }), nullptr);
    ASSERT_TRUE(exchange.latest());
    EXPECT_EQ(&*exchange.latest(), &first);
    EXPECT_TRUE(all_of_shade(*exchange.latest(), 1)) << "attempt " << attempt;
  }
  EXPECT_TRUE(all_of_shade(capture_into(exchange, 2), 2));
}

// A tick on which nothing was drawn gives the latest capture again, whole
// or in parts as it was, without writing any buffer; before the first
// capture there is none to give.
TEST(CaptureExchange, TheSamePictureGivesTheLatestCaptureUntouched) {
  using Got = CaptureExchange::Got;
  CaptureExchange exchange;
  const auto same = [&] {
    return exchange.renew([](Image& buffer) {
      fill(buffer, 9);
      return Got::same;
    });
  };
  EXPECT_EQ(same(), nullptr);
  const Image& whole = capture_into(exchange, 1);
  EXPECT_EQ(same(), &whole);
  const Image* parts = exchange.renew([](Image& buffer) {
    fill(buffer, 2);
    return Got::parts;
  });
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(same(), parts);
  EXPECT_TRUE(all_of_shade(*parts, 2));
  ASSERT_TRUE(exchange.latest());
  EXPECT_EQ(&*exchange.latest(), &whole);
  EXPECT_TRUE(all_of_shade(whole, 1));
}

TEST(CaptureExchange, AHeldCaptureIsNeverWrittenAndBuffersAreReused) {
  CaptureExchange exchange;
  capture_into(exchange, 1);
  const CaptureExchange::Lease held = exchange.latest();
  std::set<const std::uint8_t*> buffers;
  for (int tick = 2; tick < 50; ++tick) {
    buffers.insert(capture_into(exchange, static_cast<std::uint8_t>(tick)).data());
    ASSERT_TRUE(all_of_shade(*held, 1)) << "tick " << tick;
    ASSERT_TRUE(all_of_shade(*exchange.latest(), static_cast<std::uint8_t>(tick)));
  }
  // The held buffer and two others, over and over: no picture per tick.
  EXPECT_EQ(buffers.size(), 2U);
}

// An action on another thread reads the latest capture and hands it back;
// the watch thread goes on capturing meanwhile and afterwards. The only
// thing ordering the action's reads before the buffer is written again is
// the hand-back itself (the flag below is relaxed on purpose), so a thread
// sanitizer build reports any gap in it. In any build the action must see
// one whole capture, never a mix of two.
TEST(CaptureExchange, AnActionReadsOneWholeCaptureWhileTheWatchThreadGoesOn) {
  CaptureExchange exchange;
  capture_into(exchange, 0);
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> done{false};
    std::atomic<bool> whole{true};
    std::thread action([&] {
      const CaptureExchange::Lease capture = exchange.latest();
      const std::uint8_t shade = capture->pixel(0, 0).r;
      if (!all_of_shade(*capture, shade)) whole.store(false, std::memory_order_relaxed);
      done.store(true, std::memory_order_relaxed);
    });
    std::uint8_t shade = 1;
    while (!done.load(std::memory_order_relaxed)) capture_into(exchange, shade++);
    for (int tick = 0; tick < 4; ++tick) capture_into(exchange, shade++);
    action.join();
    ASSERT_TRUE(whole.load()) << "round " << round;
  }
}

}  // namespace
}  // namespace velodial
