// Classes: ConditionLists, ListChoice, PhotoFilter, SearchConditions, SearchCriteria.
// SearchConditions, ConditionLists, SearchCriteria, PhotoFilter: the one way
// a search's conditions are chosen and applied, shared by the window's
// button, the screenshot mode, the command line and the web server. A list
// is on "všechny", on one of its entries, or holds a text the user typed;
// ResolveConditions turns the three choices into the criteria a photo must
// meet, and PhotoFilter tests one photo's values against them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/list_collation.h"
#include "app/view.h"

namespace app {

// One list's choice. Texts are ANSI.
struct ListChoice {
  enum class Kind { kAll, kEntry, kTyped };
  Kind kind = Kind::kAll;
  // kEntry: the entry's text as the list holds it; kTyped: what was typed.
  std::string text;

  static ListChoice All() { return {}; }
  static ListChoice Entry(std::string text) { return {Kind::kEntry, std::move(text)}; }
  static ListChoice Typed(std::string text) { return {Kind::kTyped, std::move(text)}; }
};

struct SearchConditions {
  ListChoice number;  // the start-number list (startc)
  ListChoice klass;   // the class list (typvozu)
  ListChoice place;   // the place list (misto)
};

// The entries of the three lists as the window shows them (ANSI), each
// beginning with "všechny".
struct ConditionLists {
  std::vector<std::string> startc, typvozu, misto;
  const std::vector<std::string>& Of(ListId list) const;
};

// The entry of list that a typed text names: the entry whose start number
// equals the trimmed text (start-number list), or the entry equal to the
// trimmed text by the lists' collator (class and place lists, letter case
// ignored). 0 ("všechny") for an empty text or one equal to "všechny";
// -1 when no entry matches.
int EntryOfTypedText(ListId list, std::string_view typed, const ConditionLists& lists,
                     const ListCollator& collator);

// What a photo must meet. Empty texts set no condition.
struct SearchCriteria {
  std::string number;  // a trimmed start number
  std::string klass;   // a class entry
  std::string place;   // a place entry
  // A typed text matched no entry: the search selects nothing.
  bool nothing = false;
  // The note that follows "nalezeno: 0" then, naming the list (ANSI), e.g.
  // "  (start č. 999 není v seznamu)".
  std::string note;
};

// The criteria of conditions against the lists.
SearchCriteria ResolveConditions(const SearchConditions& conditions, const ConditionLists& lists,
                                 const ListCollator& collator);

// Tests photos against criteria. class_numbers: the trimmed start numbers
// of the crews of the chosen class (unused without a class). The collator
// and the set must outlive the filter.
class PhotoFilter {
 public:
  PhotoFilter(const SearchCriteria& criteria, const ListCollator& collator,
              const std::unordered_set<std::string>* class_numbers);
  // Whether a photo with these field values (ANSI, as stored) is selected.
  bool Matches(std::string_view nums, std::string_view place);
  // Whether the nums field must be read for Matches (a start number or a
  // class is chosen); otherwise any value may be passed.
  bool NeedsNums() const { return !criteria_.number.empty() || !criteria_.klass.empty(); }
  bool NeedsPlace() const { return !criteria_.place.empty(); }

 private:
  const SearchCriteria& criteria_;
  const std::unordered_set<std::string>* class_numbers_;
  CollatedMatch same_place_;  // each distinct place compared once
  std::vector<std::string_view> numbers_;
  std::string key_;
};

}  // namespace app
