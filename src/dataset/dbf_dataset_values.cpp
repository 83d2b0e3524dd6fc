// Field values and dates of the dataset layer: record copies between the
// work area's decoded record and a buffer's data part, the exchange of
// single values with the fields, the date field class, the date-text
// conversion and the start-up settings taken from the locale.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataset/date_numbers.h"
#include "dataset/dbf_dataset.h"
#include "engine/work_areas.h"
#include "platform/locale.h"
#include "support/date_style.h"
#include "support/date_conversion.h"
#include "support/helpers.h"

namespace tz::dataset {
namespace {

// The data part packs fields at any byte offset, so a double is read through memcpy rather than
// through a pointer that would need alignment.
double DoubleAt(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
void PutDouble(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Characters with codes up to 32 removed from the right.
std::string TrimRightBlankish(std::string s) {
  while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.pop_back();
  return s;
}

// The value rounded to the decimals as writing it with that many decimals
// and reading it back does.
double RoundToDecimals(double v, int decimals) {
  // NaN and infinities pass through unchanged. A finite value is printed with the given decimals
  // and read back, so 1.23456 with 2 decimals becomes the double nearest 1.23. The 400 bytes leave
  // room for the up to 309 integer digits of a large double.
  if (!std::isfinite(v)) return v;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return std::strtod(buf, nullptr);
}

// These three kinds share one 8-byte date number in the data part; ReadFieldValue and
// WriteFieldValue split or join it.
bool IsDateKind(FieldKind k) {
  return k == FieldKind::kDate || k == FieldKind::kTime || k == FieldKind::kDateTime;
}

}  // namespace

// ---- Record copies ---------------------------------------------------------------------

void TTzDataSet::BuildLoadPlan() {
  // The plan is rebuilt from scratch, so it must be called again whenever the field list changes
  // before LoadRecordBuffer uses it.
  copy_runs_.clear();
  converted_.clear();
  const TDbfFieldProps& props = *field_props_;
  // A run that continues the previous one on both sides lengthens it. If a 10-character C field
  // sat at record offset 1, it would turn {0,0,1} into {0,0,12}, one memcpy instead of two.
  auto copy = [this](int src, size_t dst, int len) {
    if (!copy_runs_.empty()) {
      CopyRun& last = copy_runs_.back();
      if (last.src + last.len == src && last.dst + last.len == static_cast<int>(dst)) {
        last.len = static_cast<uint16_t>(last.len + len);
        return;
      }
    }
    copy_runs_.push_back({static_cast<uint16_t>(src), static_cast<uint16_t>(dst),
                          static_cast<uint16_t>(len)});
  };
  copy(0, 0, 1);  // the deletion byte
  size_t pos = 1;
  for (int i = 1; i <= props.Count(); ++i) {
    // Unnamed fields take no bytes in a buffer; StoreRecordBuffer skips them the same way, so both
    // walks keep the same positions.
    if (props.Name(i).empty()) continue;
    const int src = props.Offset(i);
    const int len = props.Length(i);
    switch (props.Type(i)) {
      case 'C':
        // The length byte and all len character bytes are copied, whatever the length byte says.
        copy(src, pos, len + 1);
        pos += static_cast<size_t>(len) + 1;
        break;
      case 'D':
        // A date is held as text in the decoded record and becomes a date number in the buffer, so
        // it cannot be a plain copy.
        converted_.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(pos)});
        pos += 8;
        break;
      case 'F':
      case 'N':
        // With decimals the value is rounded to a double; without them the 4 bytes are taken as
        // they stand.
        if (props.Decimals(i) > 0) {
          converted_.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(pos)});
          pos += 8;
        } else {
          copy(src, pos, 4);
          pos += 4;
        }
        break;
      case 'L':
        copy(src, pos, 1);  // the second byte of the value stays as it is
        pos += 2;
        break;
      case 'M':
        copy(src, pos, 4);
        pos += 4;
        break;
      // Other field types take no bytes in the buffer, so pos stays put.
      default: break;
    }
  }
}

void TTzDataSet::LoadRecordBuffer(uint8_t* buffer) {
  const TDbfFieldProps& props = *field_props_;
  const uint8_t* record = props.Address(0);
  for (const CopyRun& run : copy_runs_) std::memcpy(buffer + run.dst, record + run.src, run.len);
  for (const Converted& c : converted_) {
    const uint8_t* src = props.Address(c.field);
    // Date text goes through DateTextToNumber without fallback, so a text the date check rejects
    // loads as 0, no date.
    const double number = props.Type(c.field) == 'D'
                              ? DateTextToNumber(engine::ReadShortString(src), false)
                              : RoundToDecimals(DoubleAt(src), props.Decimals(c.field));
    PutDouble(buffer + c.dst, number);
  }
}

void TTzDataSet::StoreRecordBuffer(uint8_t* buffer, int which) {
  const TDbfFieldProps& props = *field_props_;
  // The decoded record now differs from the one the engine read.
  engine_record_fresh_ = false;
  // The deletion byte is written back whatever which selects.
  props.Address(0)[0] = buffer[0];
  size_t pos = 1;
  for (int i = 1; i <= props.Count(); ++i) {
    if (props.Name(i).empty()) continue;
    const bool selected = which == 0 || which == i;
    uint8_t* dst = props.Address(i);
    const int len = props.Length(i);
    switch (props.Type(i)) {
      case 'C':
        if (selected) {
          // Never more characters than the field holds.
          const uint8_t n = std::min<uint8_t>(buffer[pos], static_cast<uint8_t>(std::min(len, 255)));
          dst[0] = n;
          std::memcpy(dst + 1, buffer + pos + 1, static_cast<size_t>(len));
        }
        pos += static_cast<size_t>(len) + 1;
        break;
      case 'D':
        if (selected) {
          const double number = DoubleAt(buffer + pos);
          std::string text;
          // A zero date number, or one that formats to nothing, is written as the blank date
          // picture.
          if (number != 0) {
            text = TrimRightBlankish(FormatDateNumber(number, plat::ShortDateFormat())).substr(0, 10);
          }
          if (text.empty()) text = BlankDatePicture(DateStyle());
          // A text the check rejects is replaced by the blank picture after a message box, without
          // raising.
          if (!CheckDateText(text)) {
            ShowMessage("        Invalid date       ");
            text = BlankDatePicture(DateStyle());
          }
          engine::WriteShortString(dst, text, static_cast<size_t>(len) + 2);
        }
        pos += 8;
        break;
      case 'F':
      case 'N': {
        // No rounding here: the 8-byte double or 4-byte int32 goes back exactly as the buffer
        // holds it.
        const size_t width = props.Decimals(i) > 0 ? 8 : 4;
        if (selected) std::memcpy(dst, buffer + pos, width);
        pos += width;
        break;
      }
      case 'L':
        if (selected) dst[0] = buffer[pos];
        pos += 2;
        break;
      case 'M':
        if (selected) std::memcpy(dst, buffer + pos, 4);
        pos += 4;
        break;
      default: break;
    }
    // A single selected field needs none of the fields after it.
    if (which == i) break;
  }
}

// ---- Single values ------------------------------------------------------------------------

bool TTzDataSet::ReadFieldValue(DataField* field, const uint8_t* buffer, void* dest) {
  const size_t size = static_cast<size_t>(field->DataSize());
  const int no = field->FieldNo();
  // A field number outside the offsets table yields zeros and false, the blank answer.
  if (no < 1 || static_cast<size_t>(no) > field_offsets_.size()) {
    std::memset(dest, 0, size);
    return false;
  }
  const uint8_t* p = buffer + field_offsets_[static_cast<size_t>(no - 1)];
  const FieldKind kind = field->Kind();
  if (kind == FieldKind::kString) {
    // Trailing characters up to code 32 are dropped. With length byte 10 and "ABC" plus seven
    // blanks, n is 3, and dest gets "ABC" followed by zeros up to DataSize.
    const size_t n = TrimmedTextLength(p, static_cast<size_t>(field->Size()));
    // The text, then zeros over the rest of the value.
    std::memcpy(dest, p + 1, n);
    std::memset(static_cast<uint8_t*>(dest) + n, 0, size - n);
    return true;
  }
  std::memset(dest, 0, size);
  if (!IsDateKind(kind)) {
    std::memcpy(dest, p, size);
    return true;
  }
  const double number = DoubleAt(p);
  int32_t day = 0, ms = 0;
  // A zero date number, or one SplitDateNumber refuses, gives day and ms 0 and the answer false.
  const bool has_value = number != 0 && SplitDateNumber(number, &day, &ms);
  if (!has_value) day = 0, ms = 0;
  if (kind == FieldKind::kDate) {
    std::memcpy(dest, &day, 4);
  } else if (kind == FieldKind::kTime) {
    std::memcpy(dest, &ms, 4);
  } else {
    // With day 2 and ms 500 this gives 2 * kMsPerDay + 500.
    const double total = static_cast<double>(day) * kMsPerDay + ms;
    std::memcpy(dest, &total, 8);
  }
  return has_value;
}

// Only string fields with a field number in range give text here; all others answer false without
// touching out.
bool TTzDataSet::GetFieldText(DataField* field, std::string* out) {
  const int no = field->FieldNo();
  if (field->Kind() != FieldKind::kString || no < 1 ||
      static_cast<size_t>(no) > field_offsets_.size()) {
    return false;
  }
  // Browsing a record (the walk's case): the active buffer, as
  // BufferForState answers it then.
  const uint8_t* buffer =
      State() == DataSetState::kBrowse && HasRecord() ? ActiveBuffer() : BufferForState();
  // With no buffer for the current state the text is empty and the call still succeeds.
  if (!buffer) {
    out->clear();
    return true;
  }
  const uint8_t* p = buffer + field_offsets_[static_cast<size_t>(no - 1)];
  out->assign(reinterpret_cast<const char*>(p + 1),
              TrimmedTextLength(p, static_cast<size_t>(field->Size())));
  return true;
}

void TTzDataSet::WriteFieldValue(DataField* field, uint8_t* buffer, const void* value) {
  const int no = field->FieldNo();
  if (no < 1 || static_cast<size_t>(no) > field_offsets_.size()) return;
  uint8_t* p = buffer + field_offsets_[static_cast<size_t>(no - 1)];
  const FieldKind kind = field->Kind();
  // Date kinds always occupy 8 bytes in the buffer, whatever DataSize says.
  const size_t width = IsDateKind(kind) ? 8 : static_cast<size_t>(field->DataSize());
  if (value) {
    field->Validate();
    if (kind == FieldKind::kString) {
      const char* text = static_cast<const char*>(value);
      // The text counts up to its first zero byte, at most 255 characters, and is then cut to
      // Size. The whole width is zeroed first, so a shorter value leaves no old characters behind.
      const size_t n = std::min<size_t>(::strnlen(text, 255), static_cast<size_t>(field->Size()));
      std::memset(p, 0, width);
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, text, n);
    } else if (IsDateKind(kind)) {
      int32_t day = 0, ms = 0;
      if (kind == FieldKind::kDate) {
        std::memcpy(&day, value, 4);
      } else if (kind == FieldKind::kTime) {
        // A time-only value is put on day kDateDelta, so a time of 0 still stores a nonzero date
        // number.
        day = kDateDelta;
        std::memcpy(&ms, value, 4);
      } else {
        double total;
        std::memcpy(&total, value, 8);
        total = std::round(total);
        // A value that is negative, not finite or at least 9e15 leaves day and ms at 0, so it is
        // stored as no date.
        if (std::isfinite(total) && total >= 0 && total < 9.0e15) {
          day = static_cast<int32_t>(std::floor(total / kMsPerDay));
          ms = static_cast<int32_t>(total - static_cast<double>(day) * kMsPerDay);
        }
      }
      // Zero day and ms store 0.0, which ReadFieldValue reads back as blank.
      PutDouble(p, day == 0 && ms == 0 ? 0.0 : JoinDateNumber(day, ms));
    } else {
      std::memcpy(p, value, width);
    }
  } else {
    std::memset(p, 0, width);
  }
  // Only this field is copied into the decoded record; StoreRecordBuffer also marks the engine's
  // record as no longer fresh.
  StoreRecordBuffer(buffer, no);
}

// ---- Field classes ------------------------------------------------------------------------------

std::string TTzDateField::DisplayText() const {
  // The text is cut to 10 characters only when that cut passes the date check; otherwise it is
  // shown whole.
  const std::string text = DateField::DisplayText();
  std::string check = text.substr(0, 10);
  return CheckDateText(check) ? check : text;
}

void TTzDateField::SetText(const std::string& text) {
  if (Kind() != FieldKind::kDate) {
    DateField::SetText(text);
    return;
  }
  // Typing exactly the blank picture clears the date rather than parsing it.
  const std::string typed = TrimRightBlankish(text).substr(0, 10);
  if (typed == TrimRightBlankish(BlankDatePicture(DateStyle()))) {
    DateField::SetText(std::string());
    return;
  }
  // The fallback lets the platform's parser read a text the date check rejects, and it raises when
  // that parser fails too.
  SetAsDateTime(DateTextToNumber(text, true));
}

void TTzFloatField::SetSize(int size) {
  // Sizes 0 to 20, the DBF lengths, are stored directly; any other size goes through the base
  // class.
  if (size >= 0 && size <= 20) {
    SetSizeValue(size);
    return;
  }
  FloatField::SetSize(size);
}

void TTzIntegerField::SetSize(int size) {
  if (size >= 0 && size <= 20) {
    SetSizeValue(size);
    return;
  }
  IntegerField::SetSize(size);
}

// ---- Dates ---------------------------------------------------------------------------------------

double DateTextToNumber(const std::string& text, bool fallback) {
  size_t b = 0;
  while (b < text.size() && static_cast<uint8_t>(text[b]) <= 32) ++b;
  std::string t = text.substr(b, 10);
  std::string checked = t;
  if (CheckDateText(checked)) {
    if (checked == BlankDatePicture(DateStyle())) return 0;
    // A text of at most 8 characters has a two-digit year and gets a century from CenturyDigits.
    // With year-first style it is prefixed; otherwise "12/31/99" becomes "12/31/" +
    // CenturyDigits(99) + "99".
    if (checked.size() <= 8) {
      if (DateStyle() == 1) {
        checked = CenturyDigits(std::atoi(checked.substr(0, 2).c_str())) + checked;
      } else {
        const std::string yy = checked.substr(6, 2);
        checked = checked.substr(0, 6) + CenturyDigits(std::atoi(yy.c_str())) + yy;
      }
    }
    double number = 0;
    return ParseDateText(checked, plat::ShortDateFormat(), plat::DateSeparator(), &number) ? number
                                                                                         : 0;
  }
  // The fallback parses the original untrimmed text.
  if (!fallback || TrimText(text).empty()) return 0;
  double number = 0;
  if (!ParseDateText(text, plat::ShortDateFormat(), plat::DateSeparator(), &number)) {
    throw EConvertError(FormatMessage(dserr::kNotValidDate, text));
  }
  return number;
}

void DatasetStartup() {
  const plat::UserLocale& locale = plat::GetUserLocale();
  SetNumberSeparators(locale.decimal_separator, locale.thousands_separator);
  const std::string format = plat::ShortDateFormat();
  // The year is four digits when the short date format contains YYYY in any letter case.
  SetFourDigitYear(UpperText(format).find("YYYY") != std::string::npos);
  int style = 0;
  // Day-first formats pick their style by separator: '-' gives 3, '.' gives 5, anything else 2.
  // Year-first gives 1 and all others 0, so "dd.MM.yyyy" with separator '.' gives 5.
  const char first = format.empty() ? ' ' : format[0];
  if (first == 'D' || first == 'd') {
    const char sep = plat::DateSeparator();
    style = sep == '-' ? 3 : sep == '.' ? 5 : 2;
  } else if (first == 'Y' || first == 'y') {
    style = 1;
  }
  SetDateStyle(style);
}

}  // namespace tz::dataset
