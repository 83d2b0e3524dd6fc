// The lookup of an error code's text in the table of error_codes.h.
#include "common/error_codes.h"

namespace tz::err {
namespace {

constexpr const char* kUndefined = "Undefined error";

constexpr const char* TextOrUndefined(const char* text) { return text != nullptr ? text : kUndefined; }

}  // namespace

const char* CodeText(uint16_t code) {
  switch (code) {
#define TZ_ERROR_CODE_CASE(name, value, text) \
  case value:                                 \
    return TextOrUndefined(text);
    TZ_ERROR_CODE_TABLE(TZ_ERROR_CODE_CASE)
#undef TZ_ERROR_CODE_CASE
    default:
      break;
  }
  if (code >= kFirstNetworkError && code <= kLastNetworkError) return "Network Error";
  return kUndefined;
}

}  // namespace tz::err
