/*
 * Computes SHA-256 digests through OpenSSL and writes them as the prefix followed by 64 lowercase
 * hex digits. A one-shot digest uses EVP_Digest. Sha256Hasher keeps its state in a heap Impl so
 * that it can be reused across calls: it is built on the plain SHA256 calls where the build still
 * has them, and otherwise on a fetched EVP digest and context. A failure, or a size other than 32
 * bytes, goes to broken_invariant. The hex text is made sixteen bytes at a time with SSE2, or from
 * a table of digit pairs without it.
 */
#include "crdt/sha256_text.h"

// The plain SHA-256 calls keep their state in the caller's struct; EVP's
// reused context still makes and frees its provider state at every digest.
// They are deprecated, not gone: used wherever the library still has them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crdt/invariant.h"

namespace ww::crdt {

Sha256Digest sha256_digest(std::string_view bytes) {
  Sha256Digest digest;
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    broken_invariant("the SHA-256 digest failed");
  }
  return digest;
}

#if !defined(OPENSSL_NO_DEPRECATED_3_0)

struct Sha256Hasher::Impl {
  SHA256_CTX ctx;
};

Sha256Hasher::Sha256Hasher() : impl_(new Impl) {}

Sha256Hasher::~Sha256Hasher() { delete impl_; }

Sha256Digest Sha256Hasher::digest(std::string_view bytes) {
  Sha256Digest digest;
  // The context is initialised again on every call, so one hasher serves any number of digests in
  // turn.
  if (SHA256_Init(&impl_->ctx) != 1 || SHA256_Update(&impl_->ctx, bytes.data(), bytes.size()) != 1 ||
      SHA256_Final(digest.data(), &impl_->ctx) != 1) {
    broken_invariant("the SHA-256 digest failed");
  }
  return digest;
}

#else

struct Sha256Hasher::Impl {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

Sha256Hasher::Sha256Hasher() : impl_(new Impl) {
  // The digest is fetched once here rather than on every call, and each digest call initialises
  // the same context again with it.
  impl_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->md == nullptr || impl_->ctx == nullptr) broken_invariant("the SHA-256 digest is unavailable");
}

Sha256Hasher::~Sha256Hasher() {
  EVP_MD_CTX_free(impl_->ctx);
  EVP_MD_free(impl_->md);
  delete impl_;
}

Sha256Digest Sha256Hasher::digest(std::string_view bytes) {
  Sha256Digest digest;
  unsigned int size = 0;
  if (EVP_DigestInit_ex2(impl_->ctx, impl_->md, nullptr) != 1 ||
      EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(impl_->ctx, digest.data(), &size) != 1 || size != 32) {
    broken_invariant("the SHA-256 digest failed");
  }
  return digest;
}

#endif

#if !defined(__SSE2__)
namespace {

// The two hexadecimal digits of every byte value.
constexpr std::array<char, 512> hex_pairs() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> out{};
  for (int b = 0; b < 256; ++b) {
    // The digits of byte b sit at 2*b and 2*b+1; for 0x3f, kHex[3] and kHex[15] give '3' and 'f'.
    out[2 * b] = kHex[b >> 4];
    out[2 * b + 1] = kHex[b & 0xf];
  }
  return out;
}
constexpr std::array<char, 512> kHexPairs = hex_pairs();

}  // namespace
#endif

void write_sha256_text(const Sha256Digest& digest, char* out) {
  // No terminator is written; out needs room for the prefix and 64 digits.
  std::memcpy(out, kSha256Prefix.data(), kSha256Prefix.size());
  char* p = out + kSha256Prefix.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time: split into nibbles, turn each into its digit
  // ('0' + n, and 39 more from 10 on, reaching 'a'), interleave high and low.
  const __m128i low_mask = _mm_set1_epi8(0x0f);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i letters = _mm_set1_epi8('a' - '0' - 10);
  auto digits = [&](__m128i n) {
    // For nibble 11, adding '0' gives 59; 11 exceeds 9, so 39 more is added, giving 98, which is
    // 'b'. For nibble 7 the compare yields zero and the digit is '7'.
    return _mm_add_epi8(_mm_add_epi8(n, zero_char), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
  };
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digest.data() + 16 * half));
    // The 16-bit shift pulls the next byte's low bits into the top nibble of each byte; the mask
    // drops them and leaves only the high nibble.
    const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_mask));
    const __m128i lo = digits(_mm_and_si128(v, low_mask));
    // Interleaving the high and low digits of the first eight bytes gives their sixteen digits in
    // order; unpackhi does the same for the last eight.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(hi, lo));
    p += 32;
  }
#else
  for (unsigned char byte : digest) {
    std::memcpy(p, &kHexPairs[2 * byte], 2);
    p += 2;
  }
#endif
}

void append_sha256_text(const Sha256Digest& digest, std::string& out) {
  char text[kSha256TextSize];
  write_sha256_text(digest, text);
  out.append(text, sizeof text);
}

std::string sha256_text(std::string_view bytes) {
  std::string out;
  // Reserving the full size lets the single append fit without the string growing.
  out.reserve(kSha256TextSize);
  append_sha256_text(sha256_digest(bytes), out);
  return out;
}

}  // namespace ww::crdt
