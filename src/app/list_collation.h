// Classes: CollatedMatch, ListCollator, ListCollector.
// Locale-aware, case-insensitive order and equality of list texts: the
// order of the condition lists and the equality with which a chosen class
// or place matches table values. The locale is the user's (QLocale::system),
// Czech for the C/POSIX locale; texts are ANSI bytes, decoded for comparison.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QCollator;
class QLocale;

namespace app {

class ListCollator {
 public:
  ListCollator();                          // the user's locale
  explicit ListCollator(const QLocale& locale);
  ~ListCollator();
  ListCollator(const ListCollator&) = delete;
  ListCollator& operator=(const ListCollator&) = delete;

  // <0, 0, >0 like strcmp; 0 also for texts that differ only in letter case.
  int Compare(std::string_view a, std::string_view b) const;
  bool Equal(std::string_view a, std::string_view b) const { return Compare(a, b) == 0; }

  // values sorted, of each group of equal values only the first in the
  // given order.
  std::vector<std::string> SortedDistinct(const std::vector<std::string>& values) const;

 private:
  std::unique_ptr<QCollator> collator_;
};

// Collects the values of one table walk: each distinct byte text once, in
// the order first met; the collation runs once on the distinct texts.
class ListCollector {
 public:
  void Add(std::string_view value);
  std::vector<std::string> Sorted(const ListCollator& collator) const {
    return collator.SortedDistinct(values_);
  }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> values_;
};

// Answers whether table values equal one chosen text by the collator; each
// distinct value is compared once.
class CollatedMatch {
 public:
  CollatedMatch(const ListCollator& collator, std::string target)
      : collator_(collator), target_(std::move(target)) {}
  bool operator()(std::string_view value);

 private:
  const ListCollator& collator_;
  std::string target_;
  std::unordered_map<std::string, bool> known_;
};

}  // namespace app
