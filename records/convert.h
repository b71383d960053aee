// Conversions between values and the characters of one field.  Each takes
// the edit as parsed from the template together with the statement's modes
// at that point (scale factor, sign and blank modes), in one DataEdit.
#pragma once

#include <cstdint>

namespace zeb::rec {

// One data edit as the conversions see it.
struct DataEdit {
  char letter = 'E';  // exponent letter written by E and D editing ('E' or 'D')
  int32_t w = 0;      // field width
  int32_t d = 0;      // digits after the point
  int32_t e = 0;      // exponent digits, 0 when not given
  int32_t m = -1;     // minimum digits of Iw.m / Zw.m, -1 when not given
  int32_t k = 0;      // scale factor (kP) in force
  bool plus = false;  // SP in force: a plus sign is written
  bool bz = false;    // BZ in force: blanks after the first character are zeros
};

// Output: each fills exactly ed.w characters at f.  put_E and put_G return
// false when the scale factor does not suit d.
void put_I(char* f, const DataEdit& ed, int32_t v);
void put_F(char* f, const DataEdit& ed, float x);
bool put_E(char* f, const DataEdit& ed, float x);
bool put_G(char* f, const DataEdit& ed, float x);
void put_L(char* f, const DataEdit& ed, bool v);
void put_A(char* f, const DataEdit& ed, const char* text4);
void put_Z(char* f, const DataEdit& ed, uint32_t bits);
void put_stars(char* f, int32_t w);

// Input: each reads the ed.w characters at f (blanks where the record ended).
// What makes a field unreadable: a character that cannot stand there, a
// second sign or point, no digits at all, an exponent letter or sign with no
// digits after it, a value beyond the range of its kind.
enum class Bad : uint8_t { None, Char, Sign, Point, NoDigits, Exponent, Range };
struct InputError {
  Bad bad = Bad::None;
  int32_t at = 0;  // offset of the offending character in the field
};
bool get_I(const char* f, const DataEdit& ed, int32_t& v, InputError& err);
bool get_F(const char* f, const DataEdit& ed, float& v, InputError& err);
bool get_L(const char* f, const DataEdit& ed, int32_t& v, InputError& err);
void get_A(const char* f, const DataEdit& ed, char* text4);
bool get_Z(const char* f, const DataEdit& ed, uint32_t& v, InputError& err);

}  // namespace zeb::rec
