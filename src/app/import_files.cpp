// The import files: reading, splitting, decoding and checking.
#include "app/import_files.h"

#include <array>
#include <memory>

#include "app/text_helpers.h"
#include "app/ansi_texts.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace app {
namespace {

// Reads the whole file into content; false when it cannot be opened, its size is unknown, or fewer
// bytes arrive than the size; an empty file gives an empty text and true.
bool ReadWhole(const std::string& name, std::string* content) {
  std::unique_ptr<plat::File> file;
  if (plat::CurrentEnv().Open(name, plat::kModeReadDenyNone, &file) != 0) return false;
  uint64_t size = 0;
  if (file->Size(&size) != 0) return false;
  content->assign(size, '\0');
  size_t got = 0;
  if (size > 0 && (file->Read(content->data(), size, &got) != 0 || got != size)) return false;
  return true;
}

// Which ANSI bytes the tables' OEM code page can hold.
std::array<bool, 256> OemHoldable() {
  std::array<bool, 256> ok{};
  const int oem = plat::CurrentCodePages().oem;
  for (int b = 0; b < 256; ++b) {
    std::string out;
    // An ANSI byte is holdable when it is ASCII or when, through UTF-8, it becomes exactly one
    // byte of the OEM page; the table is built anew on each ReadCsvFile call.
    ok[b] = b < 128 || (plat::FromUtf8(oem, plat::AnsiToUtf8(std::string(1, static_cast<char>(b))), &out) &&
                        out.size() == 1);
  }
  return ok;
}

// A cleaned field in the ANSI code page; false when a character has no
// place in it.
bool ToAnsi(const std::string& field, bool utf8, std::string* out) {
  // A field of a UTF-8 file converts directly; any other field is read as code page 1250, passed
  // through untouched when that is also the ANSI page, or else converted through UTF-8.
  if (utf8) return plat::Utf8ToAnsi(field, out);
  if (plat::CurrentCodePages().ansi == 1250) {
    *out = field;
    return true;
  }
  std::string text;
  return plat::ToUtf8(1250, field, &text) && plat::Utf8ToAnsi(text, out);
}

std::string Refusal(const std::string& name, int line, const std::string& what) {
  std::string text = Ansi("Soubor ") + name;
  // A line of 0 names the whole file, and the line part is left out.
  if (line > 0) text += Ansi(", řádek ") + std::to_string(line);
  return text + Ansi(what + ", import neproveden.");
}

// UTF-16 text (after its byte-order mark) as UTF-8; false for a lone
// surrogate or an odd number of bytes.
bool Utf16ToUtf8(std::string_view bytes, bool big_endian, std::string* out) {
  if (bytes.size() % 2 != 0) return false;
  out->clear();
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<uint32_t>(a << 8 | b) : static_cast<uint32_t>(b << 8 | a);
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    // A high surrogate needs a low one in the next two bytes, and the pair gives one code point,
    // e.g. D83D DE00 becomes 0x1F600, written below as four UTF-8 bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return false;
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | cp >> 6));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | cp >> 12));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | cp >> 18));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

}  // namespace

std::vector<CsvLine> SplitCsv(const std::string& content) {
  std::vector<CsvLine> out;
  CsvLine row;
  std::string current;
  bool quoted = false, line_break = false, collecting = false;
  int line = 1;
  // Ends a row at a line break or at the end, with the pending field as its last. line_break
  // starts off, so the first line is always kept, even when blank, which keeps the header first
  // for ReadCsvFile; a blank line, or the \n of \r\n, adds nothing.
  auto end_row = [&] {
    if (!line_break) {
      if (!collecting) row.line = line;
      row.fields.push_back(current);
      out.push_back(std::move(row));
    }
    // A line of nothing but commas and apostrophes leaves line_break on:
    // its fields are dropped here.
    row = CsvLine{};
    current.clear();
    collecting = false;
  };
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r' || c == '\n') {
      end_row();
      line_break = true;
      if (!(c == '\n' && i > 0 && content[i - 1] == '\r')) ++line;
      continue;
    }
    if (!collecting) {
      row.line = line;
      collecting = true;
    }
    // Apostrophes stay in the field text and toggle quoting, so a comma between them is kept; the
    // quoting state also carries across a line break.
    if (c == '\'') {
      quoted = !quoted;
      current += c;
    } else if (c == ',' && !quoted) {
      row.fields.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
      if (c != ',') line_break = false;
    }
  }
  if (collecting) end_row();
  return out;
}

bool IsValidUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t len;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // Lead bytes C0, C1 and those above F4 are refused; 3- and 4-byte forms below their range,
    // above 0x10FFFF or in the surrogate range fail below, e.g. E0 80 80 gives 0.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string CleanCsvField(const std::string& raw) { return StripQuotes(TrimText(raw)); }

bool ReadCsvFile(const std::string& name, size_t needed, std::vector<CsvLine>* rows,
                 std::string* message, bool allow_empty) {
  rows->clear();
  std::string content;
  if (!ReadWhole(name, &content)) {
    *message = Refusal(name, 0, " nelze přečíst");
    return false;
  }
  // UTF-16 is known by its byte-order mark; without one, a file holding
  // zero bytes in its first line is no text file at all (a zero byte in a
  // later line refuses that line below).
  const bool le = content.compare(0, 2, "\xFF\xFE") == 0, be = content.compare(0, 2, "\xFE\xFF") == 0;
  // The UTF-16 text is given a UTF-8 byte-order mark: its non-ASCII bytes make the text count as
  // UTF-8 below, where the mark is removed again.
  if (le || be) {
    std::string utf8;
    if (!Utf16ToUtf8(std::string_view(content).substr(2), be, &utf8)) {
      *message = Refusal(name, 0, " není platný text v UTF-16");
      return false;
    }
    content = "\xEF\xBB\xBF" + utf8;
  }
  const size_t first_break = content.find_first_of("\r\n");
  // With no line break, first_break is npos, so a zero byte anywhere refuses the file.
  if (content.find('\0') < first_break) {
    *message = Refusal(name, 0, " není textový soubor");
    return false;
  }
  bool non_ascii = false;
  for (char c : content) non_ascii |= static_cast<unsigned char>(c) >= 0x80;
  // Text with non-ASCII bytes that is not valid UTF-8, and plain ASCII text, is read as code page
  // 1250 by ToAnsi.
  const bool utf8 = non_ascii && IsValidUtf8(content);
  if (utf8 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);

  const std::array<bool, 256> holdable = OemHoldable();
  std::vector<CsvLine> lines = SplitCsv(content);
  // The first split line is the header and is skipped; fields after the needed ones are ignored,
  // and fewer fields refuse the file with that line's number.
  for (size_t i = 1; i < lines.size(); ++i) {
    CsvLine& line = lines[i];
    if (line.fields.size() < needed) {
      *message = Refusal(name, line.line,
                         ": " + std::to_string(line.fields.size()) + " polí, tabulka potřebuje " +
                             std::to_string(needed));
      return false;
    }
    CsvLine row{line.line, {}};
    for (size_t f = 0; f < needed; ++f) {
      if (line.fields[f].find('\0') != std::string::npos) {
        *message = Refusal(name, line.line, ": znak NUL uvnitř pole");
        return false;
      }
      std::string text;
      bool ok = ToAnsi(CleanCsvField(line.fields[f]), utf8, &text);
      // Every byte of the converted field must be holdable in the tables' OEM page, or else the
      // whole import is refused.
      for (char c : text) ok = ok && holdable[static_cast<unsigned char>(c)];
      if (!ok) {
        *message = Refusal(name, line.line, ": znak, který tabulka neumí uložit");
        return false;
      }
      row.fields.push_back(std::move(text));
    }
    rows->push_back(std::move(row));
  }
  // A file holding only a header leaves rows empty; allow_empty accepts that.
  if (rows->empty() && !allow_empty) {
    *message = Refusal(name, 0, " neobsahuje žádná data");
    return false;
  }
  return true;
}

bool FitImportRows(const std::string& name, const std::vector<ImportField>& fields,
                   std::vector<CsvLine>* rows, std::vector<std::string>* cuts, std::string* message) {
  for (CsvLine& row : *rows) {
    for (size_t f = 0; f < fields.size() && f < row.fields.size(); ++f) {
      const ImportField& field = fields[f];
      std::string& value = row.fields[f];
      // Widths are compared in bytes of the ANSI text; fields beyond the row's own count are
      // skipped.
      if (value.size() <= field.width) continue;
      switch (field.fit) {
        case ImportField::Fit::kRefuse:
          *message = Refusal(name, row.line,
                             ": " + field.name + " \"" + plat::AnsiToUtf8(value) + "\" je delší než " +
                                 std::to_string(field.width) + " znaků");
          return false;
        case ImportField::Fit::kAtComma: {
          // Only whole entries: a number cut in two would name another crew.
          size_t keep = value.rfind(',', field.width);
          value.resize(keep == std::string::npos ? 0 : keep);
          while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
          break;
        }
        case ImportField::Fit::kCut:
          value.resize(field.width);
          break;
      }
      // Each shortened value, by kCut or kAtComma, is reported with its line and what was stored;
      // the function fails only for kRefuse.
      cuts->push_back(name + Ansi(", řádek ") + std::to_string(row.line) + Ansi(", pole ") + field.name +
                      Ansi(": uloženo \"") + value + "\"");
    }
  }
  return true;
}

}  // namespace app
