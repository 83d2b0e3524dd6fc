// Field objects of the dataset base and the value type: typed reading and
// writing on top of the raw exchange in the base's field format.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dataset/dataset_base.h"
#include "dataset/date_numbers.h"
#include "platform/locale.h"
#include "support/date_style.h"
#include "support/helpers.h"

namespace tz::dataset {
namespace {

// Writes up to 15 significant digits with %g, so 0.1 gives "0.1" and 1e20 gives "1e+20". Each '.'
// is then swapped for the platform decimal separator, the reverse of what ParseFloat undoes.
std::string FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s(buf);
  const char sep = DecimalSeparator();
  if (sep != '.') {
    for (char& c : s) {
      if (c == '.') c = sep;
    }
  }
  return s;
}

// ms counts from midnight and is cut to whole seconds: 3723500 gives s = 3723 and "01:02:03", with
// the half second dropped.
std::string TimeText(int32_t ms) {
  char buf[32];
  const int s = ms / 1000;
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// Only the platform's short date format is applied; DataField::AsString floors a date-time and
// appends the time itself.
std::string DateText(double date_number) {
  return FormatDateNumber(date_number, plat::ShortDateFormat());
}

// Trims first, so " 42 " parses. It reads into long long so that 2147483648 is refused by the
// range test rather than wrapping, while errno catches text beyond long long. A non-zero *end
// refuses trailing text such as "12a". Empty text fails here, and callers that treat blank as no
// value check for that before calling.
bool ParseInteger(const std::string& text, int32_t* out) {
  const std::string t = TrimText(text);
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The platform separator is mapped back to '.' before strtod, so "3,5" reads as 3.5 where the
// separator is ','. Results that are not finite, such as "inf", "nan" or an overflow, are refused.
bool ParseFloat(const std::string& text, double* out) {
  std::string t = TrimText(text);
  if (t.empty()) return false;
  const char sep = DecimalSeparator();
  for (char& c : t) {
    if (c == sep) c = '.';
  }
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "hh:mm" or "hh:mm:ss" as milliseconds.
bool ParseTime(const std::string& text, int32_t* out) {
  // sscanf's count tells the forms apart: "12:30" gives 2 and "12:30:15" gives 3. A character
  // after the seconds fills tail and gives 4, which is refused. Example: 12:30:15 gives
  // ((12*60+30)*60+15)*1000 = 45015000.
  int h = 0, m = 0, s = 0;
  char tail = 0;
  const std::string t = TrimText(text);
  const int n = std::sscanf(t.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
  if (n < 2 || n > 3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  *out = ((h * 60 + m) * 60 + s) * 1000;
  return true;
}

bool ParseDate(const std::string& text, double* out) {
  const std::string t = TrimText(text);
  // With a blank, the text before it must be a date and the text after it a time; the time's
  // milliseconds are added as a fraction of a day.
  const size_t blank = t.find(' ');
  // A date-time text: the date, a blank, the time.
  if (blank != std::string::npos) {
    double d = 0;
    int32_t ms = 0;
    if (!ParseDateText(t.substr(0, blank), plat::ShortDateFormat(), plat::DateSeparator(), &d) ||
        !ParseTime(t.substr(blank + 1), &ms)) {
      return false;
    }
    *out = d + static_cast<double>(ms) / kMsPerDay;
    return true;
  }
  return ParseDateText(t, plat::ShortDateFormat(), plat::DateSeparator(), out);
}

// Compared in upper case after trimming. Any other text, including empty text, fails and leaves
// *out untouched.
bool ParseBoolean(const std::string& text, bool* out) {
  const std::string t = UpperText(TrimText(text));
  if (t == "T" || t == "TRUE" || t == "Y" || t == "YES" || t == "1") {
    *out = true;
    return true;
  }
  if (t == "F" || t == "FALSE" || t == "N" || t == "NO" || t == "0") {
    *out = false;
    return true;
  }
  return false;
}

// memcpy reads values that may be unaligned, in host byte order.
int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
double DoubleAt(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// ---- Value ----------------------------------------------------------------------

Value Value::DateTime(double date_number) {
  // Built by hand because the double constructor would type the value as kFloat.
  Value v;
  v.type_ = Type::kDateTime;
  v.number_ = date_number;
  return v;
}

// Integers are truncated toward zero when written. "True" and "False" read back through
// ParseBoolean because it upper-cases its input.
std::string Value::AsString() const {
  switch (type_) {
    case Type::kNull: return std::string();
    case Type::kText: return text_;
    case Type::kInteger: return std::to_string(static_cast<long long>(number_));
    case Type::kFloat: return FloatText(number_);
    case Type::kBoolean: return number_ != 0 ? "True" : "False";
    case Type::kDateTime: return DateText(number_);
  }
  return std::string();
}

// Text that does not parse yields 0 instead of raising, unlike DataField's conversions. Null
// yields the stored 0.
double Value::AsFloat() const {
  if (type_ == Type::kText) {
    double v = 0;
    return ParseFloat(text_, &v) ? v : 0;
  }
  return number_;
}

// llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t Value::AsInteger() const { return static_cast<int64_t>(std::llround(AsFloat())); }

// Text is true only when it parses and says true, so "maybe" gives false.
bool Value::AsBoolean() const {
  if (type_ == Type::kText) {
    bool b = false;
    return ParseBoolean(text_, &b) && b;
  }
  return number_ != 0;
}

// The type takes part, so Value(1) (kInteger) differs from Value(1.0) (kFloat), and the text "1"
// differs from both.
bool Value::operator==(const Value& other) const {
  return type_ == other.type_ && text_ == other.text_ && number_ == other.number_;
}

// ---- DataField ----------------------------------------------------------------------

DataField::DataField(DataSet* dataset, const FieldDefinition& def)
    : dataset_(dataset),
      name_(def.name),
      kind_(def.kind),
      size_(0),
      field_no_(def.field_no),
      calculated_(def.calculated),
      required_(def.required) {}

// String, memo and unknown fields accept any size of 0 or more. The other kinds have fixed widths
// in DataSize, so they accept only 0.
void DataField::SetSize(int size) {
  switch (kind_) {
    case FieldKind::kString:
    case FieldKind::kMemo:
    case FieldKind::kUnknown:
      if (size < 0) throw EDatabaseError(dserr::kInvalidFieldSize);
      size_ = size;
      return;
    default:
      if (size != 0) throw EDatabaseError(dserr::kInvalidFieldSize);
      size_ = 0;
  }
}

// A string adds one byte for the terminator: size 10 gives 11 bytes. Memo values travel through a
// blob stream, so they have no block.
int DataField::DataSize() const {
  switch (kind_) {
    case FieldKind::kString: return size_ + 1;
    case FieldKind::kInteger:
    case FieldKind::kDate:
    case FieldKind::kTime: return 4;
    case FieldKind::kFloat:
    case FieldKind::kDateTime: return 8;
    case FieldKind::kBoolean: return 2;
    case FieldKind::kMemo:
    case FieldKind::kUnknown: return 0;
  }
  return 0;
}

// The scratch block gets one byte of margin past DataSize. It only grows and is reused by every
// read of this field.
bool DataField::Load() const {
  const size_t n = static_cast<size_t>(DataSize()) + 1;
  if (scratch_.size() < n) scratch_.resize(n);
  // The field hooks fill the whole value; without a value it is not read.
  return dataset_->GetFieldData(const_cast<DataField*>(this), scratch_.data());
}

bool DataField::GetData(void* dest) const {
  return dataset_->GetFieldData(const_cast<DataField*>(this), dest);
}

void DataField::SetData(const void* src) { dataset_->SetFieldData(this, src); }

void DataField::Validate() {
  if (OnValidate) OnValidate(*this);
}

// A memo has no block, so it is read through its stream, and an empty memo counts as null. For the
// other kinds, null means GetFieldData answered false.
bool DataField::IsNull() const {
  if (kind_ == FieldKind::kMemo) return AsString().empty();
  return !Load();
}

// The dataset may fill out directly through GetFieldText. Otherwise strnlen stops at size_ even
// when the block lacks its terminator. Other kinds go through AsString, whose string case calls
// back here, so no loop arises.
void DataField::GetText(std::string* out) const {
  if (kind_ == FieldKind::kString) {
    if (dataset_->GetFieldText(const_cast<DataField*>(this), out)) return;
    if (!Load()) {
      out->clear();
      return;
    }
    const char* p = reinterpret_cast<const char*>(scratch_.data());
    out->assign(p, ::strnlen(p, static_cast<size_t>(size_)));
    return;
  }
  *out = AsString();
}

// A memo is read in 4096-byte chunks until Read returns 0 or less. The fixed-width kinds load the
// block once and decode it from scratch.
std::string DataField::AsString() const {
  switch (kind_) {
    case FieldKind::kString: {
      std::string s;
      GetText(&s);
      return s;
    }
    case FieldKind::kMemo: {
      std::unique_ptr<BlobStream> stream =
          dataset_->CreateBlobStream(const_cast<DataField*>(this), BlobStream::Mode::kRead);
      std::string s;
      if (!stream) return s;
      char buf[4096];
      for (int32_t n; (n = stream->Read(buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
      return s;
    }
    case FieldKind::kUnknown: return std::string();
    default: break;
  }
  if (!Load()) return std::string();
  const uint8_t* p = scratch_.data();
  switch (kind_) {
    case FieldKind::kInteger: return std::to_string(Int32At(p));
    case FieldKind::kFloat: return FloatText(DoubleAt(p));
    // The 16-bit flag is true when either byte is non-zero, whatever the byte order.
    case FieldKind::kBoolean: return (p[0] | p[1]) != 0 ? "True" : "False";
    case FieldKind::kDate: return DateText(JoinDateNumber(Int32At(p), 0));
    case FieldKind::kTime: return TimeText(Int32At(p));
    // The time is added only when the milliseconds are non-zero, so a value at midnight shows the
    // date alone. ParseDate accepts both forms back.
    case FieldKind::kDateTime: {
      const double dn = AsDateTime();
      int32_t day = 0, ms = 0;
      SplitDateNumber(dn, &day, &ms);
      std::string s = DateText(std::floor(dn));
      if (ms != 0) s += " " + TimeText(ms);
      return s;
    }
    default: return std::string();
  }
}

// Text kinds read blank as 0 and otherwise must parse wholly as a 32-bit integer, or EConvertError
// names the text. Remaining kinds round AsFloat: the date number 1.75 gives 2.
int32_t DataField::AsInteger() const {
  switch (kind_) {
    case FieldKind::kString:
    case FieldKind::kMemo: {
      const std::string s = AsString();
      if (TrimText(s).empty()) return 0;
      int32_t v = 0;
      if (!ParseInteger(s, &v)) throw EConvertError(FormatMessage(dserr::kNotValidInteger, s));
      return v;
    }
    case FieldKind::kInteger: return Load() ? Int32At(Scratch()) : 0;
    case FieldKind::kBoolean: return AsBoolean() ? 1 : 0;
    default: return static_cast<int32_t>(std::llround(AsFloat()));
  }
}

// An integer field goes through AsInteger, so a null value yields 0. Date kinds yield their date
// number.
double DataField::AsFloat() const {
  switch (kind_) {
    case FieldKind::kString:
    case FieldKind::kMemo: {
      const std::string s = AsString();
      if (TrimText(s).empty()) return 0;
      double v = 0;
      if (!ParseFloat(s, &v)) throw EConvertError(FormatMessage(dserr::kNotValidFloat, s));
      return v;
    }
    case FieldKind::kInteger: return AsInteger();
    case FieldKind::kFloat: return Load() ? DoubleAt(Scratch()) : 0;
    case FieldKind::kBoolean: return AsBoolean() ? 1 : 0;
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: return AsDateTime();
    case FieldKind::kUnknown: return 0;
  }
  return 0;
}

bool DataField::AsBoolean() const {
  switch (kind_) {
    case FieldKind::kString:
    case FieldKind::kMemo: {
      const std::string s = AsString();
      if (TrimText(s).empty()) return false;
      bool b = false;
      if (!ParseBoolean(s, &b)) throw EConvertError(FormatMessage(dserr::kNotValidBoolean, s));
      return b;
    }
    case FieldKind::kBoolean: return Load() && (Scratch()[0] | Scratch()[1]) != 0;
    default: return AsFloat() != 0;
  }
}

// A date-time holds total milliseconds. Flooring the division splits off whole days, so the
// remainder ms - day*kMsPerDay always lies in [0, kMsPerDay), even for negative totals.
double DataField::AsDateTime() const {
  switch (kind_) {
    case FieldKind::kDate: return Load() ? JoinDateNumber(Int32At(Scratch()), 0) : 0;
    case FieldKind::kTime: return Load() ? JoinDateNumber(kDateDelta, Int32At(Scratch())) : 0;
    case FieldKind::kDateTime: {
      if (!Load()) return 0;
      const double ms = DoubleAt(Scratch());
      const double day = std::floor(ms / kMsPerDay);
      return JoinDateNumber(static_cast<int32_t>(day), static_cast<int32_t>(ms - day * kMsPerDay));
    }
    case FieldKind::kString:
    case FieldKind::kMemo: {
      const std::string s = AsString();
      if (TrimText(s).empty()) return 0;
      double v = 0;
      if (!ParseDate(s, &v)) throw EConvertError(FormatMessage(dserr::kNotValidDate, s));
      return v;
    }
    case FieldKind::kFloat: return AsFloat();
    default: return 0;
  }
}

// IsNull runs first so a null field gives Value(); for a memo this reads the stream twice.
Value DataField::AsValue() const {
  if (IsNull()) return Value();
  switch (kind_) {
    case FieldKind::kString:
    case FieldKind::kMemo: return Value(AsString());
    case FieldKind::kInteger: return Value(AsInteger());
    case FieldKind::kFloat: return Value(AsFloat());
    case FieldKind::kBoolean: return Value(AsBoolean());
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: return Value::DateTime(AsDateTime());
    case FieldKind::kUnknown: break;
  }
  return Value();
}

std::string DataField::DisplayText() const { return AsString(); }

// SetData with nullptr stores no value.
void DataField::Clear() { SetData(nullptr); }

// A string field gets a zeroed block of size_ + 1 bytes with the text cut at size_: size 5 and
// "abcdefg" store "abcde" plus a terminator. A memo writes the whole text to a write stream. Blank
// text clears fixed-width kinds instead of failing, and a time is joined with kDateDelta so
// SetDateTimeValue can split its milliseconds back out.
void DataField::SetAsString(const std::string& text) {
  switch (kind_) {
    case FieldKind::kString: {
      std::vector<uint8_t> block(static_cast<size_t>(size_) + 1, 0);
      std::memcpy(block.data(), text.data(), std::min(text.size(), static_cast<size_t>(size_)));
      SetData(block.data());
      return;
    }
    case FieldKind::kMemo: {
      std::unique_ptr<BlobStream> stream = dataset_->CreateBlobStream(this, BlobStream::Mode::kWrite);
      if (stream && !text.empty()) stream->Write(text.data(), static_cast<int32_t>(text.size()));
      return;
    }
    case FieldKind::kUnknown: return;
    default: break;
  }
  if (TrimText(text).empty()) {
    Clear();
    return;
  }
  switch (kind_) {
    case FieldKind::kInteger: {
      int32_t v = 0;
      if (!ParseInteger(text, &v)) throw EConvertError(FormatMessage(dserr::kNotValidInteger, text));
      SetAsInteger(v);
      return;
    }
    case FieldKind::kFloat: {
      double v = 0;
      if (!ParseFloat(text, &v)) throw EConvertError(FormatMessage(dserr::kNotValidFloat, text));
      SetAsFloat(v);
      return;
    }
    case FieldKind::kBoolean: {
      bool b = false;
      if (!ParseBoolean(text, &b)) throw EConvertError(FormatMessage(dserr::kNotValidBoolean, text));
      SetAsBoolean(b);
      return;
    }
    case FieldKind::kTime: {
      int32_t ms = 0;
      if (!ParseTime(text, &ms)) throw EConvertError(FormatMessage(dserr::kNotValidDate, text));
      SetAsDateTime(JoinDateNumber(kDateDelta, ms));
      return;
    }
    default: {
      double v = 0;
      if (!ParseDate(text, &v)) throw EConvertError(FormatMessage(dserr::kNotValidDate, text));
      SetAsDateTime(v);
    }
  }
}

// Each typed setter stores directly when the kind matches and otherwise forwards to the setter for
// the field's kind, with text as the fallback.
void DataField::SetAsInteger(int32_t value) {
  switch (kind_) {
    case FieldKind::kInteger: SetData(&value); return;
    case FieldKind::kFloat: SetAsFloat(value); return;
    case FieldKind::kBoolean: SetAsBoolean(value != 0); return;
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: SetAsDateTime(value); return;
    default: SetAsString(std::to_string(value));
  }
}

// The negated range test also refuses NaN, because every comparison with NaN is false. In-range
// values are rounded, so 2.5 stores 3.
void DataField::SetAsFloat(double value) {
  switch (kind_) {
    case FieldKind::kFloat: SetData(&value); return;
    case FieldKind::kInteger: {
      if (!(value >= INT32_MIN && value <= INT32_MAX)) {
        throw EConvertError(FormatMessage(dserr::kNotValidInteger, FloatText(value)));
      }
      SetAsInteger(static_cast<int32_t>(std::llround(value)));
      return;
    }
    case FieldKind::kBoolean: SetAsBoolean(value != 0); return;
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: SetAsDateTime(value); return;
    default: SetAsString(FloatText(value));
  }
}

// Text kinds get "T" or "F", both of which ParseBoolean reads back.
void DataField::SetAsBoolean(bool value) {
  switch (kind_) {
    case FieldKind::kBoolean: {
      const uint16_t v = value ? 1 : 0;
      SetData(&v);
      return;
    }
    case FieldKind::kString:
    case FieldKind::kMemo: SetAsString(value ? "T" : "F"); return;
    default: SetAsInteger(value ? 1 : 0);
  }
}

void DataField::SetAsDateTime(double date_number) {
  switch (kind_) {
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime: SetDateTimeValue(date_number); return;
    case FieldKind::kFloat: SetAsFloat(date_number); return;
    default: SetAsString(DateText(date_number));
  }
}

// A number that SplitDateNumber refuses raises EConvertError with its text. A date-time stores
// day*kMsPerDay + ms, which AsDateTime's floor split takes apart again.
void DataField::SetDateTimeValue(double date_number) {
  int32_t day = 0, ms = 0;
  if (!SplitDateNumber(date_number, &day, &ms)) {
    throw EConvertError(FormatMessage(dserr::kNotValidDate, FloatText(date_number)));
  }
  if (kind_ == FieldKind::kDate) {
    SetData(&day);
  } else if (kind_ == FieldKind::kTime) {
    SetData(&ms);
  } else {
    const double total = static_cast<double>(day) * kMsPerDay + ms;
    SetData(&total);
  }
}

// Integer values that fit in 32 bits go to SetAsInteger; larger ones go to SetAsFloat, whose range
// check then raises for an integer field.
void DataField::SetValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: Clear(); return;
    case Value::Type::kText: SetAsString(value.AsString()); return;
    case Value::Type::kInteger: {
      const double v = value.AsFloat();
      if (v >= INT32_MIN && v <= INT32_MAX) {
        SetAsInteger(static_cast<int32_t>(v));
      } else {
        SetAsFloat(v);
      }
      return;
    }
    case Value::Type::kFloat: SetAsFloat(value.AsFloat()); return;
    case Value::Type::kBoolean: SetAsBoolean(value.AsBoolean()); return;
    case Value::Type::kDateTime: SetAsDateTime(value.AsFloat()); return;
  }
}

// Virtual, so a field kind may handle typed input apart from SetAsString.
void DataField::SetText(const std::string& text) { SetAsString(text); }

}  // namespace tz::dataset
