// Whether bytes are well-formed UTF-8, judged sixteen bytes at a time with
// byte-table lookups where the processor has them (SSSE3, looked up once at
// run time), one character at a time elsewhere. It only answers yes or no:
// a reader that needs to say where a fault lies finds it again the slow way
// (first_utf8_fault), which costs nothing on the usual, valid input.
#pragma once

#include <cstddef>

namespace ww::utf8 {

// Overlongs, surrogates, code points past U+10FFFF and sequences cut short
// by the end are ill-formed.
bool is_valid(const unsigned char* p, std::size_t n);

// The two ways, each on its own, so that the tests can hold them against
// each other; by_blocks only where has_blocks().
bool has_blocks();
bool is_valid_by_blocks(const unsigned char* p, std::size_t n);
bool is_valid_by_characters(const unsigned char* p, std::size_t n);

}  // namespace ww::utf8
