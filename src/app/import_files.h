// Classes: CsvLine, ImportField.
// Reading the import files zav.csv and fotky.csv: comma-separated lines with
// the apostrophe as quote, the first line a header. A file is read and
// checked whole before anything is written, so a bad file changes nothing:
// it is refused with a message that names the file and the line.
#pragma once

#include <string>
#include <vector>

namespace app {

// One line of a file with its fields; line counts the file's lines from 1
// (CR LF is one line end).
struct CsvLine {
  int line = 0;
  std::vector<std::string> fields;
};

// Splits content into lines and raw fields. Lines end with CR, LF or any
// run of them; empty lines give nothing. Each apostrophe flips an in-quote
// state (kept across line ends) in which commas belong to the field; the
// apostrophes stay in the field. A line made only of commas and apostrophes
// gives nothing (its fields never join another line's). A last line without
// a line break counts. The first line returned is the header, except that a
// line break at the very start of content ends an empty first line.
std::vector<CsvLine> SplitCsv(const std::string& content);

// True when text is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& text);

// A field as stored: TrimText, then StripQuotes.
std::string CleanCsvField(const std::string& raw);

// Reads and checks one import file (name in the ANSI code page, taken
// against the working folder). The content is UTF-8 when it is valid UTF-8
// holding non-ASCII characters (a leading byte-order mark is dropped),
// Windows-1250 otherwise. On success *rows holds the data lines, each with
// its first `needed` cleaned fields in the ANSI code page. A missing or
// unreadable file, a data line with fewer fields, or a character that the
// ANSI or the tables' OEM code page cannot hold refuses the file: false,
// with *message (ANSI) naming the file and the line.
// A UTF-16 file (LE or BE, with its byte-order mark) is decoded as such;
// a file with a zero byte in its first line is refused as no text file, a
// zero byte inside a later field refuses that line. A file with no data
// line is refused unless allow_empty.
bool ReadCsvFile(const std::string& name, size_t needed, std::vector<CsvLine>* rows,
                 std::string* message, bool allow_empty = false);

// How one import field fits its table field: its width in bytes (the
// tables' code pages are single-byte) and what a longer value gets.
struct ImportField {
  enum class Fit {
    kCut,      // cut to the width
    kAtComma,  // a comma list keeps the entries that fit whole
    kRefuse,   // the file is refused (a key such as the start number)
  };
  std::string name;
  size_t width = 0;
  Fit fit = Fit::kCut;
};

// Fits the first fields of each row to fields. Every value changed is
// listed in *cuts (ANSI: file, line, field and the value as kept). False,
// with *message, when a kRefuse field is too long.
bool FitImportRows(const std::string& name, const std::vector<ImportField>& fields,
                   std::vector<CsvLine>* rows, std::vector<std::string>* cuts, std::string* message);

}  // namespace app
