// Text, number and file helpers shared by the engine, the index engine, the
// evaluator and the dataset components. Texts are 8-bit ANSI strings.
#pragma once

#include <cstdint>
#include <string>

namespace tz {

std::string UpperText(const std::string& text);
bool StartsWithLetter(const std::string& text);
char UpperChar(char c);
char LowerChar(char c);
std::string TrimRightText(const std::string& text);
std::string TrimLeftText(const std::string& text);
std::string TrimText(const std::string& text);  // both ends, codes 0 to 32
std::string Replicate(char c, int n);
std::string IfText(bool condition, const std::string& a, const std::string& b);
int CountOccurrences(const std::string& pattern, const std::string& text);
int NthPos(int n, const std::string& pattern, const std::string& text);
bool ExtractOption(const std::string& option, std::string& command);

int16_t TextToSmallInt(const std::string& text);
std::string FloatToText(int width, int decimals, double number);
std::string IntToText(long long number, int width);
void CleanNumberText(std::string& text);
int32_t TextToLong(const std::string& text);

bool FileFound(const std::string& name);
void EraseFiles(const std::string& name);
std::string UniqueFilename();
uint32_t DiskFreeKB(const std::string& path);
uint32_t DriveFreeKB(int drive);
std::string ShortPathName(const std::string& path);

}  // namespace tz
