// The error state: texts, the three ways a report is acted upon, and the
// pattern of testing a failure with immediate handling off.
#include "common/error_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/ui.h"

namespace tz {
namespace {

// Each test starts and ends with a fresh error state and a recording UI, so shown message boxes
// can be checked. TearDown also removes any shutdown procedure a test installed.
class ErrorStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitErrorState();
    plat::SetUi(&ui_);
  }
  void TearDown() override {
    plat::SetUi(nullptr);
    SetShutdownProc(nullptr);
    InitErrorState();
  }
  plat::RecordingUi ui_;
};

// Codes without a text of their own read "Undefined error", including codes lying between known
// ones and 65535. Code 0 gives an empty string.
TEST_F(ErrorStateTest, TextsOfTheTable) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {0, ""},
      {2, "Error # 2 (File not found)"},
      {7, "Error # 7 (Undefined error)"},
      {18, "Error # 18 (Too many open files)"},
      {36, "Error # 36 (File sharing buffer overflow)"},
      {37, "Error # 37 (Undefined error)"},
      {49, "Error # 49 (Undefined error)"},
      {60, "Error # 60 (Remote adapter incompatible)"},
      {61, "Error # 61 (Undefined error)"},
      {101, "Error # 101 (Disk write error (probable cause: Disk Full).)"},
      {107, "Error # 107 (Undefined error)"},
      {162, "Error # 162 (File sharing violation)"},
      {163, "Error # 163 (Undefined error)"},
      {209, "Error # 209 (Overlay file read error)"},
      {210, "Error # 210 (Not a dBASE data file)"},
      {227, "Error # 227 (Insufficient disk space )"},
      {228, "Error # 228 (Unbalanced Push/Pop operation )"},
      {232, "Error # 232 (Undefined error)"},
      {243, "Error # 243 (TimeDiff result negative)"},
      {253, "Error # 253 (Undefined error)"},
      {254, "Error # 254 (Derod internal error)"},
      {265, "Error # 265 (Undefined error)"},
      {266, "Error # 266 (Invalid size)"},
      {1003, "Error # 1003 (Invalid memo address)"},
      {1019, "Error # 1019 (Invalid memo operation: database not open or no memo field in database)"},
      {1103, "Error # 1103 (Invalid Operation )"},
      {1200, "Error # 1200 (Record not locked)"},
      {1202,
       "Error # 1202 (Semaphore file error. Possible solutions: log into network or load "
       "SHARE.EXE before running Windows)"},
      {1203, "Error # 1203 (Network Error)"},
      {1250, "Error # 1250 (Network Error)"},
      {1299, "Error # 1299 (Network Error)"},
      {1300, "Error # 1300 (File format not supported)"},
      {1301, "Error # 1301 (Undefined error)"},
      {65535, "Error # 65535 (Undefined error)"},
  };
  // The code is streamed on failure to name the failing row.
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// The named table is the one source of the texts: each row's code is
// unique, its name unique, and ErrorText shows the row's text.
TEST_F(ErrorStateTest, NamedCodesTable) {
  std::set<uint16_t> codes;
  std::set<std::string> names;
  for (const err::CodeInfo& row : err::kCodes) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // A row with a null text renders as "Undefined error", the same fallback ErrorText uses.
    const std::string text = row.text != nullptr ? row.text : "Undefined error";
    EXPECT_EQ(ErrorText(row.code), "Error # " + std::to_string(row.code) + " (" + text + ")");
  }
  EXPECT_EQ(err::kCorruptedIndex, 222);
  EXPECT_STREQ(err::CodeText(err::kNotDbaseFile), "Not a dBASE data file");
  EXPECT_STREQ(err::CodeText(1250), "Network Error");
  // CodeText falls back to "Undefined error" for a code that has no row.
  EXPECT_STREQ(err::CodeText(999), "Undefined error");
}

// The scoped switch gives the previous setting back, also when its scope
// is left by an exception.
TEST_F(ErrorStateTest, HandlingOffForAScope) {
  {
    // While handling is off, ReportError only records the report, and no box appears.
    ErrorHandlingOff off;
    EXPECT_FALSE(ErrorHandlingOn());
    ReportError(err::kBeyondRange, "recorded only");
    {
      // The inner guard restores the outer setting on exit, which is off, not on.
      ErrorHandlingOff inner;
    }
    EXPECT_FALSE(ErrorHandlingOn());
  }
  EXPECT_TRUE(ErrorHandlingOn());
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_THROW(
      {
        ErrorHandlingOff off;
        throw std::runtime_error("left");
      },
      std::runtime_error);
  // The guard's destructor runs during unwinding and restores handling to on.
  EXPECT_TRUE(ErrorHandlingOn());
}

TEST_F(ErrorStateTest, ReportWithCodeZeroShowsAndRaisesNothing) {
  // With raising on, a report would normally throw; a report of code 0 must not.
  SetRaiseErrors(true);
  EXPECT_NO_THROW(ReportError(0, "quiet"));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(ErrorCode(), 0);
  SetRaiseErrors(false);
}

TEST_F(ErrorStateTest, RaisingModeThrowsTheFullText) {
  // SetRaiseErrors returns the previous setting, which is false after InitErrorState.
  EXPECT_FALSE(SetRaiseErrors(true));
  try {
    ReportError(215, "No database in use [GoTop]  WorkArea = 1");
    FAIL() << "no exception";
  } catch (const EDerodError& e) {
    // The exception text is ErrorText of the code, then "\r\n", then the message.
    EXPECT_STREQ(e.what(), "Error # 215 (No database in use)\r\nNo database in use [GoTop]  WorkArea = 1");
  }
  EXPECT_EQ(ErrorCode(), 215);
  EXPECT_EQ(PendingErrorCode(), 0);  // the message was taken
  EXPECT_TRUE(ErrorMessage().empty());
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(SetRaiseErrors(false));
}

TEST_F(ErrorStateTest, TestingPatternWithHandlingOff) {
  // SetErrorHandling returns the previous setting, so the pattern can put it back afterwards.
  bool previous = SetErrorHandling(false);
  EXPECT_TRUE(previous);
  ReportError(212, "Invalid record number = 0 (/t/a.dbf)  [GetDbfRecord]");
  SetErrorHandling(previous);
  EXPECT_EQ(ErrorCode(), 212);
  EXPECT_EQ(LastErrorText(),
            "Error # 212 (Request beyond range)\r\nInvalid record number = 0 (/t/a.dbf)  [GetDbfRecord]");
  // LastErrorText hands the text over once; a second call gives "".
  EXPECT_EQ(LastErrorText(), "");
  EXPECT_EQ(ErrorCode(), 212);  // the code stays for the caller
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ErrorStateTest, TakeErrorMessageClearsMessageAndPending) {
  SetErrorHandling(false);
  ReportError(5, "denied");
  // Taking the message also drops the pending report, so LastErrorText has nothing left either.
  EXPECT_EQ(TakeErrorMessage(), "denied");
  EXPECT_EQ(TakeErrorMessage(), "");
  EXPECT_EQ(PendingErrorCode(), 0);
  EXPECT_EQ(LastErrorText(), "");
  SetErrorHandling(true);
}

TEST_F(ErrorStateTest, FreeMemOfNullReportsNine) {
  SetErrorHandling(false);
  void* block = GetMem(100);
  ASSERT_NE(block, nullptr);
  // FreeMem takes the pointer by reference and sets it to null.
  FreeMem(block, 100);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(ErrorCode(), 0);
  // Freeing the now null pointer reports code 9 instead of releasing anything.
  FreeMem(block, 100);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(ErrorCode(), 9);
  EXPECT_EQ(TakeErrorMessage(), "Attempt to free NIL pointer [FreeMem()]");
  SetErrorHandling(true);
}

// The halt path runs in a child process: one message box (cut to 255
// characters) captioned "Program halted.", the shut-down once (a failure
// reported during it shows nothing), and the code as exit status.
class StderrUi : public plat::UiHooks {
 public:
  // Writes the caption, the text length and the first 21 characters to stderr, so EXPECT_EXIT's
  // regex can check the box from the child process.
  void MessageBox(const std::string& text, const std::string& caption, plat::MsgIcon) override {
    std::fprintf(stderr, "BOX[%s|%zu|%s]\n", caption.c_str(), text.size(), text.substr(0, 21).c_str());
  }
  void ProcessMessages() override {}
  void Terminate() override {}
};

// A shutdown procedure that reports a failure itself; the expected output allows no second box for
// it.
void ShutdownThatFailsAgain() {
  std::fprintf(stderr, "SHUTDOWN\n");
  ReportError(103, "while closing");
}

TEST(ErrorHaltTest, HaltShowsOneBoxRunsShutdownOnceAndExitsWithTheCode) {
  // The 400-character message is cut to a 255-character box text. The regex requires exactly one
  // BOX line, then SHUTDOWN, then nothing more.
  EXPECT_EXIT(
      {
        static StderrUi ui;
        plat::SetUi(&ui);
        InitErrorState();
        SetShutdownProc(&ShutdownThatFailsAgain);
        ReportError(213, std::string(400, 'x'));
      },
      ::testing::ExitedWithCode(213),
      "^BOX\\[Program halted\\.\\|255\\|Error # 213 \\(End of f\\]\nSHUTDOWN\n$");
}

TEST(ErrorHaltTest, ExitStatusKeepsTheLowEightBits) {
  // Process exit statuses keep only 8 bits, so code 1003 exits as 235.
  EXPECT_EXIT(
      {
        static StderrUi ui;
        plat::SetUi(&ui);
        InitErrorState();
        ReportError(1003, "memo");
      },
      ::testing::ExitedWithCode(1003 & 0xFF), "Program halted");
}

}  // namespace
}  // namespace tz
