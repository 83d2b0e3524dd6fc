// Classes: Event, LoadOutcome, TextHash.
// Event, LoadEvent: the immutable in-memory copy of one event that the
// server's threads search. LoadEvent runs the window's logic on the one
// engine thread (it finds the data and fills the start-number and class
// lists exactly as the window does), then walks the photo table once in
// record order through the engine: that walk gives the photos in table
// order, the place list (by the window's rule and collator, each distinct
// text once), for each start number the photos that name it and whether
// each thumbnail is on the disc. The crews' lines and each class's start
// numbers come from the window's index lookups. Event::Search then selects
// photos by the window's own ResolveConditions and the tests of its
// PhotoFilter, done on ids made at load (a photo's start numbers, its
// place), so a phone gets the window's result; it never touches the engine
// and may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/search_conditions.h"
#include "app/serve/text_table.h"
#include "app/view.h"

namespace app {
class ListCollator;
}

namespace app::serve {

void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);

// Storage of the event's arrays that grow with the photos: memory the
// kernel may back with huge pages, so that filling a million photos does
// not fault once every 4 KiB. Small arrays come from the heap as usual.
template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeLarge(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};
template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Event;
struct LoadOutcome;
LoadOutcome LoadEvent(const std::string& data_folder, VolumeList& volumes,
                      const std::function<std::string(const Event&)>& form_page);

// Page texts of ANSI table texts, byte by byte: the UTF-8 form of each
// byte HTML-escaped, and percent-encoded as part of an address. A byte's
// UTF-8 form is one whole character, so escaping byte by byte gives what
// escaping the converted text gives.
class PageTexts {
 public:
  PageTexts();
  // plat::AnsiToUtf8(text), HTML-escaped.
  void AppendHtml(std::string* out, std::string_view ansi) const;
  // plat::AnsiToUtf8(text) as one percent-encoded address component.
  void AppendAddress(std::string* out, std::string_view ansi) const;

 private:
  std::vector<std::string> html_, address_;
  bool whole_only_ = false;  // a byte that has no UTF-8 form
};

class Event {
 public:
  size_t PhotoCount() const { return photos_.size(); }
  // A photo's field values, ANSI, as the table component gives them (the
  // picture name is kept up to 65,535 bytes; the pages show 255).
  std::string_view Picname(uint32_t i) const {
    const Photo& p = photos_[i];
    return std::string_view(texts_).substr(p.at, p.picname_len);
  }
  std::string_view Action(uint32_t i) const { return values_[photos_[i].action]; }
  std::string_view Place(uint32_t i) const { return values_[photos_[i].place]; }
  std::string_view Nums(uint32_t i) const { return nums_.Text(photos_[i].nums); }
  // Whether the photo's thumbnail lies in the data folder (else the web
  // fallback is addressed, as in the window).
  bool ThumbnailLocal(uint32_t i) const { return photos_[i].local; }
  // The start numbers photo i shows (its nums field cut as the window cuts
  // it, read by PhotoStartNumbers), as ids in their order, repeats kept.
  std::span<const uint32_t> NumbersOf(uint32_t i) const {
    const uint32_t nums = photos_[i].nums;
    return {nums_numbers_.data() + nums_numbers_at_[nums],
            nums_numbers_.data() + nums_numbers_at_[nums + 1]};
  }
  const std::string& NumberText(uint32_t id) const { return numbers_[id]; }

  // The page texts of photo i's event: the whole value for attributes, the
  // value cut to 255 as the page shows it, and that as an address part.
  const std::string& ActionHtml(uint32_t i) const { return value_pages_[photos_[i].action].html; }
  const std::string& ActionShown(uint32_t i) const { return value_pages_[photos_[i].action].shown; }
  const std::string& ActionAddress(uint32_t i) const {
    return value_pages_[photos_[i].action].address;
  }
  const std::string& PlaceShown(uint32_t i) const { return value_pages_[photos_[i].place].shown; }
  const PageTexts& Texts() const { return page_texts_; }

  // The three lists as the window shows them (ANSI).
  const ConditionLists& Lists() const { return lists_; }
  // The index of the entry of list whose text is exactly ansi; -1 when
  // none (0, "všechny", is never answered).
  int EntryIndex(ListId list, std::string_view ansi) const;
  // The data folder, ANSI, ending with "/" ("" for the working folder).
  const std::string& DataFolder() const { return data_folder_; }
  // The data folder's real path (UTF-8, no trailing "/"), below which
  // pictures are served.
  const std::string& PictureRoot() const { return picture_root_; }
  // The form page, made once at load.
  const std::string& FormPage() const { return form_page_; }

  // Appends the crew lines (UTF-8 page text) of photo i's start numbers,
  // separated by "<br>", by the window's rules.
  void AppendCrewLines(uint32_t i, std::string* out) const;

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
  // A photo in 20 bytes: its picture name in texts_ from at on; its event
  // and place, which few photos do not share, kept once in values_; its
  // start-number field kept once in nums_, each such text's start numbers
  // read once (as ids, from nums_numbers_at_[nums] on in nums_numbers_).
  struct Photo {
    uint32_t at;
    uint32_t action, place, nums;
    uint16_t picname_len;
    bool local;
  };
  struct ValuePage {
    std::string html, shown, address;
  };

  std::span<const uint32_t> PhotosOf(uint32_t number) const {
    return {number_photos_.data() + number_photos_at_[number],
            number_photos_.data() + number_photos_at_[number + 1]};
  }
  SearchConditions PreResolved(const SearchConditions& conditions,
                               const ListCollator& collator) const;
  std::string Status(size_t found, const SearchCriteria& criteria, bool remote) const;

  std::basic_string<char, std::char_traits<char>, LargeAllocator<char>> texts_;
  std::vector<std::string> values_;
  std::vector<ValuePage> value_pages_;
  LargeVector<Photo> photos_;
  TextTable nums_;
  std::vector<uint32_t> nums_numbers_at_{0};
  std::vector<uint32_t> nums_numbers_;
  // The start numbers photos name, by id: the text, the photos naming it
  // (table order) and its crew line (UTF-8) when the racer index finds one.
  std::vector<std::string> numbers_;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> number_ids_;
  std::vector<uint32_t> number_photos_at_;  // where each number's photos begin
  LargeVector<uint32_t> number_photos_;
  std::vector<std::string> crew_lines_;
  std::vector<bool> has_crew_;
  // Each class entry (cut): its crews' start numbers (the window's
  // StartNumbersOfClass) as a mark per number id.
  std::unordered_map<std::string, std::vector<bool>, TextHash, std::equal_to<>> class_marks_;
  // The entries of the start-number list by their start number (the first
  // of each), and of every list by its text.
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> entry_of_number_;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> entry_index_[3];
  PageTexts page_texts_;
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
