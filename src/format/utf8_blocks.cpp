#include "format/utf8_blocks.h"

#include <cstdint>
#include <cstring>

#include "format/text_scan.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define WW_UTF8_BLOCKS 1
#endif

namespace ww::utf8 {

bool is_valid_by_characters(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (;;) {
    i += scan::find_non_ascii(p + i, n - i);
    if (i == n) return true;
    const std::size_t width = scan::utf8_sequence_length(p + i, n - i);
    if (width == 0) return false;
    i += width;
  }
}

#if WW_UTF8_BLOCKS
namespace {

// Every fault of UTF-8 shows in two neighbouring bytes, except a missing or
// surplus continuation byte, which shows in the lead byte two or three
// places back. Each of the first kind is a bit, set in three tables: one
// looked up by the high half of the byte before, one by its low half, one
// by the high half of the byte itself; a fault is present where all three
// lookups agree on a bit.
constexpr std::uint8_t kTooShort = 1 << 0;    // a lead byte or ASCII, then a lead byte or ASCII after a lead
constexpr std::uint8_t kTooLong = 1 << 1;     // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;   // E0, then 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;    // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;   // ED, then A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;   // C0 or C1, then a continuation
constexpr std::uint8_t kTooLarge80 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;   // F0, then 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;    // a continuation, then a continuation
// The faults that the byte before decides by its high half alone.
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoConts;

[[gnu::target("ssse3")]] inline __m128i lookup(__m128i table, __m128i nibbles) {
  return _mm_shuffle_epi8(table, nibbles);
}

[[gnu::target("ssse3")]] inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// The faults of the block `in`, `before` being the block in front of it: a
// byte in which the result is not zero is at fault.
[[gnu::target("ssse3")]] inline __m128i faults(__m128i in, __m128i before) {
  const __m128i by_prev_high = _mm_setr_epi8(
      // 0_______: ASCII
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      // 10______: a continuation
      static_cast<char>(kTwoConts), static_cast<char>(kTwoConts), static_cast<char>(kTwoConts),
      static_cast<char>(kTwoConts),
      // 1100____, 1101____, 1110____, 1111____: leads of two, two, three, four
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge80 | kOverlong4);
  const __m128i by_prev_low = _mm_setr_epi8(
      static_cast<char>(kAnyLow | kOverlong3 | kOverlong2 | kOverlong4),  // ____0000
      static_cast<char>(kAnyLow | kOverlong2),                           // ____0001
      static_cast<char>(kAnyLow), static_cast<char>(kAnyLow),            // ____001_
      static_cast<char>(kAnyLow | kTooLarge),                            // ____0100
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80),              // ____0101 and up
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80), static_cast<char>(kAnyLow | kTooLarge | kTooLarge80),
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80), static_cast<char>(kAnyLow | kTooLarge | kTooLarge80),
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80), static_cast<char>(kAnyLow | kTooLarge | kTooLarge80),
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80),
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80 | kSurrogate),  // ____1101
      static_cast<char>(kAnyLow | kTooLarge | kTooLarge80), static_cast<char>(kAnyLow | kTooLarge | kTooLarge80));
  const __m128i by_high = _mm_setr_epi8(
      // 0_______: ASCII
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      // 1000____, 1001____, 101_____: continuations
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge80 | kOverlong4),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
      // 11______: leads
      kTooShort, kTooShort, kTooShort, kTooShort);

  const __m128i prev1 = _mm_alignr_epi8(in, before, 15);
  const __m128i pairs = _mm_and_si128(
      _mm_and_si128(lookup(by_prev_high, high_nibbles(prev1)), lookup(by_prev_low, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)))),
      lookup(by_high, high_nibbles(in)));
  // A byte two places after a lead of three or four, or three places after
  // a lead of four, must be a continuation after a continuation (kTwoConts,
  // the high bit), and no other byte may be.
  const __m128i prev2 = _mm_alignr_epi8(in, before, 14);
  const __m128i prev3 = _mm_alignr_epi8(in, before, 13);
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, pairs);
}

bool detect_blocks() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

const bool kHasBlocks = detect_blocks();

}  // namespace

bool has_blocks() { return kHasBlocks; }

[[gnu::target("ssse3")]] bool is_valid_by_blocks(const unsigned char* p, std::size_t n) {
  __m128i before = _mm_setzero_si128();
  __m128i fault = _mm_setzero_si128();
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    __m128i in;
    std::memcpy(&in, p + i, 16);
    fault = _mm_or_si128(fault, faults(in, before));
    before = in;
  }
  // The rest, followed by at least one zero byte: a sequence that the end
  // cuts short is then one that ASCII cuts short.
  unsigned char tail[16] = {};
  std::memcpy(tail, p + i, n - i);
  __m128i in;
  std::memcpy(&in, tail, 16);
  fault = _mm_or_si128(fault, faults(in, before));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(fault, _mm_setzero_si128())) == 0xFFFF;
}

bool is_valid(const unsigned char* p, std::size_t n) {
  return kHasBlocks ? is_valid_by_blocks(p, n) : is_valid_by_characters(p, n);
}

#else

bool has_blocks() { return false; }
bool is_valid_by_blocks(const unsigned char* p, std::size_t n) { return is_valid_by_characters(p, n); }
bool is_valid(const unsigned char* p, std::size_t n) { return is_valid_by_characters(p, n); }

#endif

}  // namespace ww::utf8
