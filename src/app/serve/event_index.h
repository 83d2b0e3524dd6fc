// Classes: Event, LoadOutcome, TextHash.
// Event, LoadEvent: the immutable in-memory copy of one event that the
// server's threads search. LoadEvent runs the window's logic on the one
// engine thread (it finds the data and fills the three lists exactly as the
// window does), reads both tables once through the table components and
// keeps the photos in table order, for each start number the photos that
// name it, for each class entry its crews' start numbers, and each start
// number's crew line found by the window's index lookup. Event::Search
// then selects photos with the window's own ResolveConditions and
// PhotoFilter, so a phone gets the window's result; it never touches the
// engine and may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/search_conditions.h"
#include "app/view.h"

namespace app {
class ListCollator;
}

namespace app::serve {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Event;
struct LoadOutcome;
LoadOutcome LoadEvent(const std::string& data_folder, VolumeList& volumes,
                      const std::function<std::string(const Event&)>& form_page);

class Event {
 public:
  size_t PhotoCount() const { return photos_.size(); }
  // A photo's field values, ANSI, as the table component gives them (a
  // value is kept up to 65,535 bytes; the pages show 255).
  std::string_view Picname(uint32_t i) const {
    const Photo& p = photos_[i];
    return std::string_view(texts_).substr(p.at, p.picname_len);
  }
  std::string_view Action(uint32_t i) const { return values_[photos_[i].action]; }
  std::string_view Place(uint32_t i) const { return values_[photos_[i].place]; }
  std::string_view Nums(uint32_t i) const {
    const Photo& p = photos_[i];
    return std::string_view(texts_).substr(p.at + p.picname_len, p.nums_len);
  }
  // Whether the photo's thumbnail lies in the data folder (else the web
  // fallback is addressed, as in the window).
  bool ThumbnailLocal(uint32_t i) const { return photos_[i].local; }

  // The three lists as the window shows them (ANSI).
  const ConditionLists& Lists() const { return lists_; }
  // The data folder, ANSI, ending with "/" ("" for the working folder).
  const std::string& DataFolder() const { return data_folder_; }
  // The data folder's real path (UTF-8, no trailing "/"), below which
  // pictures are served.
  const std::string& PictureRoot() const { return picture_root_; }
  // The form page, made once at load.
  const std::string& FormPage() const { return form_page_; }

  // Appends the crew lines (UTF-8 page text) of the start numbers in nums,
  // separated by "<br>", by the window's rules.
  void AppendCrewLines(std::string_view nums, std::string* out) const;

  struct Found {
    std::vector<uint32_t> photos;  // in table order
    std::string status;            // the window's status text, ANSI
  };
  // The photos of conditions, as the window's search selects them.
  Found Search(const SearchConditions& conditions, const ListCollator& collator) const;

 private:
  friend class EventLoader;
  friend LoadOutcome LoadEvent(const std::string&, VolumeList&,
                               const std::function<std::string(const Event&)>&);
  // A photo in 20 bytes: its picture name and start numbers follow each
  // other in texts_; its event and place, which few photos do not share,
  // are kept once in values_.
  struct Photo {
    uint32_t at;
    uint32_t action, place;
    uint16_t picname_len, nums_len;
    bool local;
  };

  std::string texts_;
  std::vector<std::string> values_;
  std::vector<Photo> photos_;
  std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> by_number_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> crew_lines_;
  std::unordered_map<std::string, std::unordered_set<std::string>> class_numbers_;
  ConditionLists lists_;
  std::string data_folder_, picture_root_, form_page_, remote_note_;
};

struct LoadOutcome {
  std::shared_ptr<const Event> event;  // null on failure
  int status = 0;                      // exit status on failure
  std::string message;                 // UTF-8, on failure
};

// Loads the event of data_folder (UTF-8; empty: found as the window finds
// it, among volumes). form_page makes the form page of the new event.
// Engine thread only, inside a running engine session; the tables are
// closed again before it returns.
LoadOutcome LoadEvent(const std::string& data_folder, VolumeList& volumes,
                      const std::function<std::string(const Event&)>& form_page);

}  // namespace app::serve
