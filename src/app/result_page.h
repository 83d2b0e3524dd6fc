// Classes: CrewFields, PageWriter, PhotoFields.
// The result page of a search, byte for byte: a fixed head and one block per
// selected photo, in Windows-1250. Table texts (ANSI bytes) are written
// HTML-escaped, and inside picture addresses "%", "#" and "?" are
// percent-escaped first, and an event or picture name stays one path
// component ("/" and "\\" escaped, "." and ".." written as escapes), so no
// table text can change the page's markup or the file an address names. The page grows in one buffer.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace app {

// Where pictures are fetched from when a thumbnail is missing locally.
inline constexpr const char* kDefaultWebBase = "http://foto.example.org/tarvo/akce/";

struct PhotoFields {
  std::string_view picname, action, place, nums;
};

struct CrewFields {
  std::string_view c, jmeno, prijm, prezd, mesto, typvozu;
};

class PageWriter {
 public:
  // web_base is written into addresses as it is.
  explicit PageWriter(std::string web_base);

  // The page head.
  static std::string_view Head();

  // The block of one photo up to its crew lines. local: the thumbnail exists
  // below data_folder (ANSI), so the pictures are addressed there; otherwise
  // on the web base.
  void AppendBlockStart(std::string* page, const PhotoFields& photo, std::string_view data_folder,
                        bool local) const;
  // One crew line; all but the first of a block are preceded by "<br>".
  void AppendCrewLine(std::string* page, const CrewFields& crew, bool first) const;
  // The end of a photo block.
  static void AppendBlockEnd(std::string* page);

  // text HTML-escaped (and recoded to Windows-1250 when the ANSI code page
  // is another one).
  void AppendText(std::string* page, std::string_view text) const;
  // text as part of a picture address.
  void AppendAddress(std::string* page, std::string_view text) const;

 private:
  struct Table {
    std::array<std::string, 256> out;
    std::array<bool, 256> plain{};
  };
  static void Append(std::string* page, std::string_view text, const Table& table);
  static const Table& TextTable();
  static const Table& AddressTable();
  static const Table& ComponentTable();
  static void AppendComponent(std::string* page, std::string_view value);
  // The tables, looked up on first use.
  const Table& Text() const;
  const Table& Address() const;

  std::string web_base_;
  mutable const Table* text_ = nullptr;
  mutable const Table* address_ = nullptr;
};

}  // namespace app
