// The condition lists' collation on top of QCollator (ICU).
#include "app/list_collation.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <numeric>

#include "platform/codepage.h"

namespace app {
namespace {

// Gives the default constructor its locale: QLocale::system(), except that the C/POSIX locale is
// replaced by Czech in Czechia.
QLocale UserCollationLocale() {
  QLocale locale = QLocale::system();
  // The product's home: the C/POSIX locale collates as Czech.
  if (locale.language() == QLocale::C) return QLocale(QLocale::Czech, QLocale::Czechia);
  return locale;
}

// Turns ANSI bytes into UTF-8 through plat::AnsiToUtf8 and then into a QString, so the collator
// compares characters rather than code-page bytes.
QString Decode(std::string_view ansi) { return QString::fromStdString(plat::AnsiToUtf8(ansi)); }

}  // namespace

ListCollator::ListCollator() : ListCollator(UserCollationLocale()) {}

ListCollator::ListCollator(const QLocale& locale) : collator_(std::make_unique<QCollator>(locale)) {
  // Case-insensitive, so "praha" and "Praha" compare as 0 and count as one value everywhere below.
  // Numeric mode is off, so digits compare one by one and "10" sorts before "9".
  collator_->setCaseSensitivity(Qt::CaseInsensitive);
  collator_->setNumericMode(false);
}

ListCollator::~ListCollator() = default;

int ListCollator::Compare(std::string_view a, std::string_view b) const {
  // Byte-equal texts skip the decoding and the collator.
  if (a == b) return 0;
  return collator_->compare(Decode(a), Decode(b));
}

std::vector<std::string> ListCollator::SortedDistinct(const std::vector<std::string>& values) const {
  std::vector<QCollatorSortKey> keys;
  keys.reserve(values.size());
  // Each value is decoded and keyed once (n keys), not once per comparison; the sort then orders
  // indexes into values.
  for (const std::string& value : values) keys.push_back(collator_->sortKey(Decode(value)));
  std::vector<size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable: of equal values the one met first leads its group.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  std::vector<std::string> out;
  out.reserve(values.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Equal keys sit next to each other after the sort, so a value whose key equals the one before
    // it is dropped. Example: {"praha", "Brno", "Praha"} gives {"Brno", "praha"}.
    if (i > 0 && keys[order[i - 1]].compare(keys[order[i]]) == 0) continue;
    out.push_back(values[order[i]]);
  }
  return out;
}

void ListCollector::Add(std::string_view value) {
  // seen_ removes only byte-equal repeats, keeping values_ in first-met order; texts that differ
  // only in case both stay here until SortedDistinct merges them.
  auto [it, inserted] = seen_.emplace(value);
  if (inserted) values_.push_back(*it);
}

// A byte-equal value matches outright; any other value is looked up in known_, and only an unseen
// one costs a collator comparison, whose answer is then stored.
bool CollatedMatch::operator()(std::string_view value) {
  if (value == target_) return true;
  auto it = known_.find(std::string(value));
  if (it != known_.end()) return it->second;
  bool equal = collator_.Equal(value, target_);
  known_.emplace(std::string(value), equal);
  return equal;
}

}  // namespace app
