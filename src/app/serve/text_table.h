// Classes: TextTable.
// TextTable: distinct texts, each kept once in one buffer and named by an
// id in the order first met. A text's id is found through an open-addressed
// table of hashes, with no allocation for a text: a photo table names the
// same few thousand texts over and over, and this runs for each photo.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace app::serve {

class TextTable {
 public:
  TextTable();
  // A text's first 8 bytes (zeros after a shorter text) and its hash.
  struct Key {
    uint64_t head, hash;
  };
  static Key KeyOf(std::string_view text) {
    const uint64_t head = Head(text);
    return {head, text.size() <= 8 ? Mix(head ^ text.size()) : LongHash(text)};
  }
  // The id of text; a new one (Size() before the call) when it was not met
  // before. Throws std::length_error past 4 GiB of texts.
  uint32_t Id(std::string_view text) { return Id(text, KeyOf(text)); }
  // The same, for the text's key, after Prefetch may have begun to fetch
  // its slot while other work went on.
  uint32_t Id(std::string_view text, const Key& key);
  void Prefetch(const Key& key) const {
    __builtin_prefetch(&slots_[static_cast<size_t>(key.hash) & (slots_.size() - 1)]);
  }
  std::string_view Text(uint32_t id) const {
    return std::string_view(bytes_).substr(starts_[id], starts_[id + 1] - starts_[id]);
  }
  size_t Size() const { return starts_.size() - 1; }

 private:
  void Grow();

  std::string bytes_;             // the texts one after another
  std::vector<uint32_t> starts_;  // where each text begins, and the end
  // A text's slot holds its first 8 bytes and its size, which are the whole
  // text for most, so that finding it seldom reads the texts themselves.
  struct Slot {
    uint64_t head;
    uint32_t size;
    uint32_t id_1;  // id + 1; 0: an empty slot
  };
  static uint64_t Head(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    uint64_t head = 0;
    if (n >= 8) {
      std::memcpy(&head, p, 8);
    } else if (n >= 4) {
      // Two words of four that may overlap: the bytes they share are the
      // same bytes, so or-ing them places each byte once.
      uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      head = low | (static_cast<uint64_t>(high) << (8 * (n - 4)));
    } else {
      for (size_t k = 0; k < n; ++k) {
        head |= static_cast<uint64_t>(static_cast<uint8_t>(p[k])) << (8 * k);
      }
    }
    return head;
  }
  static uint64_t Mix(uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
  }
  static uint64_t LongHash(std::string_view text);
  std::vector<Slot> slots_;
};

}  // namespace app::serve
