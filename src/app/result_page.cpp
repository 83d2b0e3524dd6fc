// Result page pieces and the escaping of table texts into them.
#include "app/result_page.h"

#include "platform/codepage.h"

namespace app {
namespace {

// The page's fixed pieces, in Windows-1250 ("\xED" is í, "\xE8" is č, "\x95"
// the bullet).
constexpr std::string_view kHead =
    "<HEAD><TITLE>SUPER TALVERON ! V\xEDtejte ..</TITLE><META http-equiv=Content-Type "
    "content=\"text/html; charset=windows-1250\"><META content=\"Vastrel@2003\" "
    "name=Author></HEAD><body bgcolor=\"#000000\" teXt=\"#00FFFF\" link=\"#BBFFFF\" "
    "vlink=\"#99CCFF\" alink=\"#CC66FF\">";
constexpr std::string_view kBlock1 =
    "<table width=\"100%\" border=\"1\" cellspacing=\"0\" bgcolor=\"#336699\"><tr><td>"
    "<table width=\"100%\" border=\"0\"><tr><td rowspan=\"2\" width=\"147\">"
    "<font face=\"Arial, Helvetica, sans-serif\"><A HREF=\"";
// The pieces between two table texts are kept joined, so each is one
// append.
constexpr std::string_view kAfterPicture =
    ".jpg\" target=\"_blank\">"
    "<img src=\"";
constexpr std::string_view kAfterThumbnail = ".jpg\" width=\"120\" height=\"90\" vspace=\"5\">";
constexpr std::string_view kAfterCaption =
    "</A></font></td>"
    "<td width=\"248\"><font face=\"Arial, Helvetica, sans-serif\">akce: ";
constexpr std::string_view kAfterAction =
    "</font></td>"
    "<td width=\"290\"><font face=\"Arial, Helvetica, sans-serif\">m\xEDsto: ";
constexpr std::string_view kAfterPlace =
    "</font></td>"
    "<td width=\"294\"> <font face=\"Arial, Helvetica, sans-serif\"></font> </td></tr><tr> "
    "<td colspan=\"3\"><font face=\"Arial, Helvetica, sans-serif\">startovn\xED \xE8\xEDsla: ";
constexpr std::string_view kAfterNumbers = "<br> ";
constexpr std::string_view kBlockEnd =
    "</font><br></td></tr></table><tag:_Modify />"
    "</td></tr></table><br>";
constexpr std::string_view kBullet = " \x95 ";

std::string_view Cut(std::string_view text) { return text.substr(0, 255); }

std::string HtmlEscaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The Windows-1250 form of one ANSI byte: itself when the ANSI code page is
// 1250, else its character in 1250 or a character reference.
std::string PageByte(unsigned char b, int ansi) {
  std::string byte(1, static_cast<char>(b));
  if (ansi == 1250 || b < 128) return byte;
  std::string utf8 = plat::AnsiToUtf8(byte), out;
  if (plat::FromUtf8(1250, utf8, &out) && out.size() == 1) return out;
  // Decode the single code point of utf8 for a numeric reference.
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  unsigned cp = utf8.size() == 2   ? ((u[0] & 0x1F) << 6) | (u[1] & 0x3F)
                : utf8.size() == 3 ? ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F)
                                   : u[0];
  return "&#" + std::to_string(cp) + ";";
}

}  // namespace

PageWriter::PageWriter(std::string web_base) : web_base_(std::move(web_base)) {}

std::string_view PageWriter::Head() { return kHead; }

// The tables follow the ANSI code page, which is chosen once at start-up.
const PageWriter::Table& PageWriter::TextTable() {
  static const Table table = [] {
    Table t;
    const int ansi = plat::CurrentCodePages().ansi;
    for (int b = 0; b < 256; ++b) {
      std::string out = PageByte(static_cast<unsigned char>(b), ansi);
      t.out[b] = out.size() == 1 ? HtmlEscaped(out) : out;
      t.plain[b] = t.out[b].size() == 1 && t.out[b][0] == static_cast<char>(b);
    }
    return t;
  }();
  return table;
}

const PageWriter::Table& PageWriter::AddressTable() {
  static const Table table = [] {
    Table t = TextTable();
    for (auto [c, escaped] : {std::pair{'%', "%25"}, {'#', "%23"}, {'?', "%3F"}}) {
      t.out[static_cast<unsigned char>(c)] = escaped;
      t.plain[static_cast<unsigned char>(c)] = false;
    }
    return t;
  }();
  return table;
}

// Inside a picture address a table value is one path component: its
// folder separators are escaped too.
const PageWriter::Table& PageWriter::ComponentTable() {
  static const Table table = [] {
    Table t = AddressTable();
    for (auto [c, escaped] : {std::pair{'/', "%2F"}, {'\\', "%5C"}}) {
      t.out[static_cast<unsigned char>(c)] = escaped;
      t.plain[static_cast<unsigned char>(c)] = false;
    }
    return t;
  }();
  return table;
}

// A value "." or ".." would name the folder itself or the one above.
void PageWriter::AppendComponent(std::string* page, std::string_view value) {
  if (value == ".") {
    page->append("%2E");
  } else if (value == "..") {
    page->append("%2E%2E");
  } else {
    Append(page, value, ComponentTable());
  }
}

const PageWriter::Table& PageWriter::Text() const {
  if (!text_) text_ = &TextTable();
  return *text_;
}

const PageWriter::Table& PageWriter::Address() const {
  if (!address_) address_ = &AddressTable();
  return *address_;
}

void PageWriter::Append(std::string* page, std::string_view text, const Table& table) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (table.plain[b]) continue;
    page->append(text.data() + run, i - run);
    page->append(table.out[b]);
    run = i + 1;
  }
  page->append(text.data() + run, text.size() - run);
}

void PageWriter::AppendText(std::string* page, std::string_view text) const {
  Append(page, text, Text());
}

void PageWriter::AppendAddress(std::string* page, std::string_view text) const {
  Append(page, text, Address());
}

void PageWriter::AppendBlockStart(std::string* page, const PhotoFields& photo,
                                  std::string_view data_folder, bool local) const {
  const std::string_view picname = Cut(photo.picname), action = Cut(photo.action);
  const Table& address = Address();
  page->append(kBlock1);
  // Both addresses start with the same base and end with the same name:
  // each is escaped once and then copied.
  const size_t base_at = page->size();
  if (local) {
    Append(page, data_folder, address);
    AppendComponent(page, action);
  } else {
    page->append(web_base_);
    AppendComponent(page, action);
    page->push_back('/');
    AppendComponent(page, action);
  }
  const size_t base_size = page->size() - base_at;
  page->push_back('/');
  const size_t name_at = page->size();
  AppendComponent(page, picname);
  const size_t name_size = page->size() - name_at;
  page->append(kAfterPicture);
  page->append(*page, base_at, base_size);
  page->append("/male/");
  page->append(*page, name_at, name_size);
  page->append(kAfterThumbnail);
  const Table& text = Text();
  Append(page, picname, text);
  page->append(kAfterCaption);
  Append(page, action, text);
  page->append(kAfterAction);
  Append(page, Cut(photo.place), text);
  page->append(kAfterPlace);
  Append(page, Cut(photo.nums), text);
  page->append(kAfterNumbers);
}

void PageWriter::AppendCrewLine(std::string* page, const CrewFields& crew, bool first) const {
  if (!first) page->append("<br>");
  AppendText(page, Cut(crew.c));
  page->append(" - ");
  AppendText(page, Cut(crew.jmeno));
  page->push_back(' ');
  AppendText(page, Cut(crew.prijm));
  for (std::string_view field : {crew.prezd, crew.mesto, crew.typvozu}) {
    page->append(kBullet);
    AppendText(page, Cut(field));
  }
  page->append(kBullet);
}

void PageWriter::AppendBlockEnd(std::string* page) { page->append(kBlockEnd); }

}  // namespace app
