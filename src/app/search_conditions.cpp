// The rule that turns a list's choice into a condition, and the test of one
// photo against the conditions.
#include "app/search_conditions.h"

#include <algorithm>

#include "app/text_helpers.h"
#include "app/ansi_texts.h"
#include "app/start_numbers.h"

namespace app {

// Maps a list id to its entry vector; an id outside the three cases falls back to the start-number
// list.
const std::vector<std::string>& ConditionLists::Of(ListId list) const {
  switch (list) {
    case ListId::kStartc: return startc;
    case ListId::kTypvozu: return typvozu;
    case ListId::kMisto: return misto;
  }
  return startc;
}

int EntryOfTypedText(ListId list, std::string_view typed, const ConditionLists& lists,
                     const ListCollator& collator) {
  // The typed text is cut and trimmed once, so "  12 " is looked up as "12".
  const std::string wanted = TrimText(Cut255(typed));
  const std::vector<std::string>& entries = lists.Of(list);
  // An empty text means "všechny" even when the list itself is empty.
  if (wanted.empty()) return 0;
  if (!entries.empty() && collator.Equal(TrimText(entries[0]), wanted)) return 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    // Start numbers must match exactly as extracted by StartNumberOf; class and place entries are
    // compared by the collator, ignoring letter case. The first matching entry wins, so duplicate
    // entries resolve to the lowest index.
    const bool match = list == ListId::kStartc
                           ? StartNumberOf(entries[i]) == wanted
                           : collator.Equal(TrimText(Cut255(entries[i])), wanted);
    if (match) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// The note that names a list whose typed text is in no entry.
std::string NotInListNote(ListId list, std::string_view typed) {
  const char* what = list == ListId::kStartc ? "start č. " : list == ListId::kTypvozu ? "třída " : "místo ";
  return Ansi("  (") + Ansi(what) + TrimText(Cut255(typed)) + Ansi(" není v seznamu)");
}

}  // namespace

// Each of the three choices is resolved on its own. A kEntry text is used as given without
// checking the list, while a kTyped text must name an entry.
SearchCriteria ResolveConditions(const SearchConditions& conditions, const ConditionLists& lists,
                                 const ListCollator& collator) {
  SearchCriteria criteria;
  const std::pair<ListId, const ListChoice*> choices[] = {{ListId::kStartc, &conditions.number},
                                                         {ListId::kTypvozu, &conditions.klass},
                                                         {ListId::kMisto, &conditions.place}};
  for (const auto& [list, choice] : choices) {
    std::string entry;
    if (choice->kind == ListChoice::Kind::kAll) continue;
    if (choice->kind == ListChoice::Kind::kEntry) {
      entry = Cut255(choice->text);
    } else {
      const int index = EntryOfTypedText(list, choice->text, lists, collator);
      if (index == 0) continue;
      // An unknown text selects nothing, but the loop goes on, so every list with an unknown text
      // adds its own note.
      if (index < 0) {
        criteria.nothing = true;
        criteria.note += NotInListNote(list, choice->text);
        continue;
      }
      entry = Cut255(lists.Of(list)[index]);
    }
    switch (list) {
      // Only the start-number condition is reduced to the bare number; class and place keep the
      // whole entry text.
      case ListId::kStartc: criteria.number = StartNumberOf(entry); break;
      case ListId::kTypvozu: criteria.klass = entry; break;
      case ListId::kMisto: criteria.place = entry; break;
    }
  }
  return criteria;
}

// criteria is held by reference, so it must outlive the filter, like the collator and the set.
PhotoFilter::PhotoFilter(const SearchCriteria& criteria, const ListCollator& collator,
                         const std::unordered_set<std::string>* class_numbers)
    : criteria_(criteria), class_numbers_(class_numbers), same_place_(collator, criteria.place) {}

bool PhotoFilter::Matches(std::string_view nums, std::string_view place) {
  if (criteria_.nothing) return false;
  // numbers_ holds views into nums. They are refreshed only when a number or class test will read
  // them.
  if (NeedsNums()) PhotoStartNumbers(nums.substr(0, std::min(nums.size(), kShortText)), &numbers_);
  if (!criteria_.number.empty() &&
      std::find(numbers_.begin(), numbers_.end(), criteria_.number) == numbers_.end()) {
    return false;
  }
  if (!criteria_.place.empty() && !same_place_(place)) return false;
  if (!criteria_.klass.empty()) {
    // A class chosen without a set of numbers matches no photo.
    if (class_numbers_ == nullptr) return false;
    return std::any_of(numbers_.begin(), numbers_.end(), [&](std::string_view n) {
      // key_ is reused so that each set lookup needs a std::string without a new allocation per
      // number.
      key_.assign(n);
      return class_numbers_->count(key_) != 0;
    });
  }
  return true;
}

}  // namespace app
