// The computations behind the language's functions that are more than a
// line: dates as Julian day numbers and their texts, reading and writing
// numbers, cutting to decimals, SOUNDEX. Every function writes into a
// caller's buffer of the stated size and never past it; texts are given as
// pointer and length and may hold any bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tz::parser {

// Buffer size that every text-producing function here stays within.
constexpr size_t kTextBuffer = 1024;

// ---- Dates ------------------------------------------------------------------

// The Julian day number of a day of the proleptic Gregorian calendar.
double JulianDay(int year, int month, int day);
// The calendar day of a Julian day number (its whole part); false for the
// blank date and for numbers outside 1721425 to 5373484.
bool CivilDate(double jd, int* year, int* month, int* day);
// A date text of the current date style (as a D field's display form or
// CTOD's argument, at most its first 10 characters) as a Julian day
// number; blank texts, texts of zeros and dates that do not exist give the
// blank date. Two-digit years go through the century window.
double DateFromText(const char* text, size_t len);
// Today's Julian day number.
double Today();
// DTOC, DTOS, CDOW and CMONTH of a Julian day number into out (at least
// kTextBuffer bytes); each answers the text's length.
size_t FormatDtoc(double jd, char* out);
size_t FormatDtos(double jd, char* out);
size_t FormatCdow(double jd, char* out);
size_t FormatCmonth(double jd, char* out);
// DAY, MONTH, YEAR (as DTOC writes it) and DOW; 0 for the blank date.
double DayOfDate(double jd);
double MonthOfDate(double jd);
double YearOfDate(double jd);
double WeekdayOfDate(double jd);

// ---- Numbers ----------------------------------------------------------------

// The number truncated toward zero and held within lo..hi (0 for NaN).
inline int64_t TruncateTo(double n, int64_t lo, int64_t hi) {
  if (!(n == n)) return 0;
  if (n <= static_cast<double>(lo)) return lo;
  if (n >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(n);  // truncates toward zero
}
// VAL: leading characters up to code 32 skipped, then the longest
// beginning that reads as a decimal number ([sign] digits [. digits]
// [E [sign] digits]); 0 when there is none.
double ValOf(const char* text, size_t len);
// STR(n, len, dec) into out (at least kTextBuffer bytes): right-aligned in
// len characters (cut to 0..255) with dec decimals, rounded half away from
// zero; len asterisks when it does not fit or n is not a finite number.
size_t FormatStr(double n, double len, double dec, char* out);
// ROUND(n, d): n cut (not rounded) to d decimals of its shortest decimal
// form; the integer part for d of 0 or less.
double CutToDecimals(double n, double d);
// MOD(a, b) on the truncated operands; a's truncation when b truncates to 0.
double ModOf(double a, double b);

// ---- Texts ------------------------------------------------------------------

// UPPER and LOWER in place, by the ANSI code page.
void UpperBuf(char* text, size_t len);
void LowerBuf(char* text, size_t len);
// SOUNDEX into out (4 bytes).
size_t Soundex(const char* text, size_t len, char* out);

}  // namespace tz::parser
