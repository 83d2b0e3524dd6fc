// The engine's process-wide date style, four-digit-year setting, century
// window and number separators, and the conversions between a date text in
// the current style and the American form MM/DD/YY(YY).
#pragma once

#include <string>

namespace tz {

// Engine start-up of these settings: the first style from the user's
// language, the separators from that style, the century window from the
// current year. Does not touch the platform's short date format.
void InitDateSettings();

// Makes the style current (above 8 becomes 0) and overwrites the platform's
// short date format and date separator.
void SetDateStyle(int style);
int DateStyle();
void SetFourDigitYear(bool on);
bool FourDigitYear();
char DecimalSeparator();
char ThousandsSeparator();
void SetNumberSeparators(char decimal, char thousands);

// The century window: pivot = current year - 70, fixed at start-up.
// FixCenturyWindow recomputes it from the platform's current date (tests
// replace the date first).
void FixCenturyWindow();
int CenturyPivot();
// The four-digit year of a two-digit year by the window.
int WidenTwoDigitYear(int yy);
// The two century digits ("19", "20") the window gives a two-digit year.
std::string CenturyDigits(int yy);

std::string BlankDatePicture(int style);
std::string ToAmericanDate(const std::string& text);
std::string FromAmericanDate(const std::string& text);
std::string WidenYear(const std::string& year);

}  // namespace tz
