// Conversions between values and the characters of one field.
#pragma once

#include <cstdint>

namespace zeb::rec {

// Output: each fills exactly w characters at f.  `plus` is the SP mode,
// k the scale factor.  put_E returns false when k does not suit d.
void put_I(char* f, int32_t w, int32_t m, int32_t v, bool plus);
void put_F(char* f, int32_t w, int32_t d, int32_t k, float x, bool plus);
bool put_E(char* f, int32_t w, int32_t d, int32_t e, int32_t k, float x, bool plus, char letter);
bool put_G(char* f, int32_t w, int32_t d, int32_t e, int32_t k, float x, bool plus);
void put_L(char* f, int32_t w, bool v);
void put_A(char* f, int32_t w, const char* text4);
void put_Z(char* f, int32_t w, int32_t m, uint32_t bits);
void put_stars(char* f, int32_t w);

// Input: each reads the w characters at f (blanks where the record ended).
enum class Bad : uint8_t { None, Char, Sign, Point, NoDigits, Range };
struct InputError {
  Bad bad = Bad::None;
  int32_t at = 0;  // offset of the offending character in the field
};
bool get_I(const char* f, int32_t w, bool bz, int32_t& v, InputError& err);
bool get_F(const char* f, int32_t w, int32_t d, int32_t k, bool bz, float& v, InputError& err);
bool get_L(const char* f, int32_t w, int32_t& v, InputError& err);
void get_A(const char* f, int32_t w, char* text4);
bool get_Z(const char* f, int32_t w, bool bz, uint32_t& v, InputError& err);

}  // namespace zeb::rec
