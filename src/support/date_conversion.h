// Date checks and conversions of the engine: the date check with its
// normalised form, weekdays, the sortable form YYYYMMDD, day, month and year
// parts, and weekday and month names in the language of the date style.
#pragma once

#include <cstdint>
#include <string>

namespace tz {

uint32_t SecondsSinceStart();
bool IsLeapYear(int year);
long long FloorMod(long long a, long long b);
bool CheckDateText(std::string& text);
int DayOfWeek(const std::string& text);
std::string DateToSortText(const std::string& text);
std::string DayName(const std::string& text);
std::string MonthName(const std::string& text);
int MonthOf(const std::string& text);
int DayOf(const std::string& text);
int YearOf(const std::string& text);

}  // namespace tz
