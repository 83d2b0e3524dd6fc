// Date numbers of the dataset layer and the platform's short-date
// formatter and parser that work on them.
//
// A date number is the platform's date-time value: days since 30 December
// 1899 as a double, the fraction being the time of day; 0 means no date.
// Date fields exchange a day count (day 1 = 1 January of year 1) and time
// fields milliseconds since midnight; day 693594 is date number 0.
#pragma once

#include <cstdint>
#include <string>

namespace tz::dataset {

constexpr int32_t kDateDelta = 693594;     // day count of 30 December 1899
constexpr int32_t kMsPerDay = 86400000;

// The date number of a calendar day; false for a day that does not exist
// (years 1 to 9999).
bool EncodeDateNumber(int year, int month, int day, double* out);
// The calendar day of a date number's whole part; false outside years 1 to
// 9999.
bool DecodeDateNumber(double value, int* year, int* month, int* day);

// Day count and milliseconds of a date number (the fraction rounded to
// whole milliseconds); false for a value that cannot be split.
bool SplitDateNumber(double value, int32_t* day, int32_t* ms);
double JoinDateNumber(int32_t day, int32_t ms);

// The date of a date number in a short date format of d, dd, M, MM, yy and
// yyyy with separators (the platform's formatter); empty for a date outside
// years 1 to 9999.
std::string FormatDateNumber(double value, const std::string& format);
// Reads a date text in the order of a short date format (day, month and
// year separated by sep; a missing year is the current one; two-digit years
// by the century window). False when the text is no date.
bool ParseDateText(const std::string& text, const std::string& format, char sep, double* out);

}  // namespace tz::dataset
