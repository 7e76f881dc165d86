/*
 * Drops the unused fourth byte of each pixel and swaps blue with red, sixteen pixels at a time
 * where the processor has SSSE3 and one at a time otherwise. The choice is made at run time on
 * x86; other processors get only the plain loop, which also finishes what the fast path leaves
 * over.
 */
#include "platform/x11/x11_pixels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELODIAL_HAVE_SSSE3_PATH 1
#endif

namespace velodial::x11 {
namespace {

void bgrx_to_rgb_plain(const std::uint8_t* src, std::uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    src += 4;
    dst += 3;
  }
}

#ifdef VELODIAL_HAVE_SSSE3_PATH
// Sixteen pixels a round: each shuffle packs four pixels into twelve bytes,
// and the four results are stitched into three full stores. A capture runs
// every tick, so this is worth the shuffle.
__attribute__((target("ssse3"))) void bgrx_to_rgb_ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                        int count) {
  // Picks bytes 2, 1, 0 of each pixel; -1 writes zero, so the four spare bytes can be ORed with a
  // neighbour's.
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), pack);
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), pack);
    const __m128i c =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)), pack);
    const __m128i d =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), pack);
    // 12+4, 8+8 and 4+12 bytes fill the three stores, 48 bytes without a gap or overrun.
    const __m128i x = _mm_or_si128(a, _mm_slli_si128(b, 12));
    const __m128i y = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
    const __m128i z = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), y);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), z);
    src += 64;
    dst += 48;
  }
  // Of 50 pixels, three rounds convert 48 and this the last 2.
  bgrx_to_rgb_plain(src, dst, count - i);
}

bool has_ssse3() {
  static const bool supported = __builtin_cpu_supports("ssse3");
  return supported;
}
#endif

}  // namespace

void bgrx_to_rgb(const std::uint8_t* bgrx, std::uint8_t* rgb, int count) {
#ifdef VELODIAL_HAVE_SSSE3_PATH
  // Without this test, an older processor would fault on the SSSE3 instructions.
  if (has_ssse3()) {
    bgrx_to_rgb_ssse3(bgrx, rgb, count);
    return;
  }
#endif
  bgrx_to_rgb_plain(bgrx, rgb, count);
}

}  // namespace velodial::x11
