// The table of distinct texts and its hash.
#include "app/serve/text_table.h"

#include <cstring>
#include <stdexcept>

namespace app::serve {

// starts_ begins with one 0 so that Size() is 0 and Text(id) can always read starts_[id + 1]. The
// slot count is a power of two so that masking a hash picks a slot.
TextTable::TextTable() : starts_{0}, slots_(1024, Slot{0, 0, 0}) {}

// Eight bytes at a time, each mixed by a multiplication; good enough to
// spread texts over the table, and quick on short ones.
uint64_t TextTable::LongHash(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // The length is folded into the seed, so texts whose padded tails look alike but differ in
  // length spread apart.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t word;
    std::memcpy(&word, p + k, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  // The last 1 to 7 bytes are read through Head and padded with zeros.
  if (k < n) h ^= Head(text.substr(k)) * 0x94D049BB133111EBull;
  return Mix(h);
}

// Linear probing ends at the first empty slot. For texts of 8 bytes or fewer, the head and the
// size together are the whole text, so "ab" and "ab\0" differ by size alone and no bytes are read.
uint32_t TextTable::Id(std::string_view text, const Key& key) {
  const uint64_t head = key.head;
  const size_t mask = slots_.size() - 1;
  size_t slot = static_cast<size_t>(key.hash) & mask;
  for (; slots_[slot].id_1 != 0; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.head != head || s.size != text.size()) continue;
    const uint32_t id = s.id_1 - 1;
    if (text.size() <= 8 || Text(id) == text) return id;
  }
  // Offsets in starts_ are 32-bit, and id + 1 must fit in id_1.
  if (bytes_.size() + text.size() > UINT32_MAX || Size() >= UINT32_MAX - 1) {
    throw std::length_error("too many texts");
  }
  const auto id = static_cast<uint32_t>(Size());
  bytes_.append(text);
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  slots_[slot] = {head, static_cast<uint32_t>(text.size()), id + 1};
  // The table is kept at most half full, so a probe always reaches an empty slot; the 513th text
  // in 1024 slots makes it 2048.
  if (Size() * 2 > slots_.size()) Grow();
  return id;
}

void TextTable::Grow() {
  // The swap leaves the old slots in old and the new, doubled ones in slots_. Hashes are not kept,
  // so each is made again from its text.
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0, 0});
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& entry : old) {
    if (entry.id_1 == 0) continue;
    size_t slot = static_cast<size_t>(KeyOf(Text(entry.id_1 - 1)).hash) & mask;
    while (slots_[slot].id_1 != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

}  // namespace app::serve
