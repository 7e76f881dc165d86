// libvelodial_count_captures.so: loaded into Velodial with LD_PRELOAD by the
// whole-process benchmark, it counts the captures that really ran. Every
// capture reads the window's whole client area with one xcb_shm_get_image
// call, at offset 0 of a shared segment; each such call is counted (the
// count goes to the file named by VELODIAL_BENCH_COUNTER). The call itself
// is passed on untouched.

#include <dlfcn.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <memory>

#include "tick_counter.h"

namespace {

velodial::bench::TickCounter* counter() {
  static const std::unique_ptr<velodial::bench::TickCounter> instance = [] {
    const char* path = std::getenv("VELODIAL_BENCH_COUNTER");
    return std::make_unique<velodial::bench::TickCounter>(path != nullptr ? path : "/dev/null");
  }();
  return instance.get();
}

using GetImage = xcb_shm_get_image_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, int16_t, int16_t,
                                                uint16_t, uint16_t, uint32_t, uint8_t,
                                                xcb_shm_seg_t, uint32_t);

}  // namespace

extern "C" xcb_shm_get_image_cookie_t xcb_shm_get_image(xcb_connection_t* c,
                                                        xcb_drawable_t drawable, int16_t x,
                                                        int16_t y, uint16_t width, uint16_t height,
                                                        uint32_t plane_mask, uint8_t format,
                                                        xcb_shm_seg_t shmseg, uint32_t offset) {
  static const auto next = reinterpret_cast<GetImage>(dlsym(RTLD_NEXT, "xcb_shm_get_image"));
  if (offset == 0) counter()->add();
  return next(c, drawable, x, y, width, height, plane_mask, format, shmseg, offset);
}
