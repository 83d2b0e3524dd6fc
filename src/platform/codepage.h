// Classes: CodePagePair.
// The engine's two 8-bit code pages: the "OEM" page that tables store on
// disc and the "ANSI" page that texts use in memory. The pair follows the
// user's language; conversion tables are built once at start-up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

struct CodePagePair {
  int oem;
  int ansi;
};

// The pair for an ISO 639 language code ("cs", "de", ...); "en" with
// territory "US" gives 437/1252; Czech, Slovak, Polish, Hungarian, Slovenian,
// Croatian and the C/POSIX locale give 852/1250.
CodePagePair CodePagesFor(const std::string& language, const std::string& territory);

// Builds the tables for the pair (with iconv). Bytes that have no
// counterpart in the other page are paired among themselves in order, so
// that OEM -> ANSI -> OEM gives back every one of the 256 bytes.
void InitCodePages(CodePagePair pair);
// InitCodePages for the user's locale (locale.h); idempotent.
void InitCodePagesFromLocale();
CodePagePair CurrentCodePages();

// In-place conversion of a buffer.
void OemToAnsiBuf(char* buf, size_t n);
void AnsiToOemBuf(char* buf, size_t n);
// Conversion of a whole text; the result has the same length.
std::string OemToAnsi(std::string_view text);
std::string AnsiToOem(std::string_view text);

// Case and character class by the ANSI code page.
char AnsiUpper(char c);
char AnsiLower(char c);
bool AnsiIsAlpha(char c);
std::string AnsiUpperText(std::string_view text);
std::string AnsiLowerText(std::string_view text);

// Between the ANSI code page and UTF-8, for programs that talk to the
// outside world. Utf8ToAnsi answers false when a character has no ANSI
// byte (or the input is not UTF-8); *out is then unspecified.
std::string AnsiToUtf8(std::string_view text);
bool Utf8ToAnsi(std::string_view text, std::string* out);
// Between any code page known to iconv ("CP850", ...) and UTF-8.
bool ToUtf8(int codepage, std::string_view text, std::string* out);
bool FromUtf8(int codepage, std::string_view text, std::string* out);

}  // namespace plat
