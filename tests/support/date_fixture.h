// A fixture that gives every date test the same world: the 852/1250 code
// pages, a fixed current year for the century window, and a given date
// style and year width; the clock and the platform's date format are put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/locale.h"
#include "support/date_style.h"

namespace tzt {

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::InitCodePages({852, 1250});
    SetYear(2003);
    Use(0, false);
    tz::SetNumberSeparators('.', ',');
  }
  void TearDown() override {
    plat::SetTodayProvider(nullptr);
    plat::ResetShortDateFormat();
    tz::SetFourDigitYear(false);
    tz::SetDateStyle(0);
    tz::FixCenturyWindow();
    tz::SetNumberSeparators('.', ',');
  }
  // The current year, and the century window fixed from it.
  static void SetYear(int year) {
    plat::SetTodayProvider([year] { return plat::Ymd{year, 6, 15}; });
    tz::FixCenturyWindow();
  }
  static void Use(int style, bool four_digit_year) {
    tz::SetFourDigitYear(four_digit_year);
    tz::SetDateStyle(style);
  }
};

}  // namespace tzt
