// Memos for the simulated box's interrupt service, which during a scan
// works out a new field phase, rotor position, light and flag state at
// nearly every interrupt, from a small set of values that comes round again
// and again: the coil pairs of a motor's circle, and the grating positions
// of the same scans in every run. Both memos are keyed bit for bit and
// keep what their function gave, so a value from a memo is the value the
// function gives; only the time differs.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace uv {

// The field phase of each coil pair met, in an open-addressed table laid
// out by the field's direction about the coils' centre: the pairs of a
// motor turning slowly lie next to each other. The program's coil values
// are 16-bit, so a slot takes 16 bytes and the pairs of a motor's circle at
// the default amplitude (some 11,000) fit the cache of a core; pairs beyond
// 16 bits are not kept. The table doubles when three quarters full, up to a
// limit, and then starts afresh, so it never grows without end.
class FieldPhaseMemo {
 public:
  explicit FieldPhaseMemo(float centre, int bits = 14, int maxBits = 18)
      : centre_(centre), slots_(size_t{1} << bits), max_(size_t{1} << maxBits) {}

  // The phase of the pair (sine, cosine); worked out by phase() the first
  // time. Each lane (a motor: 0 or 1) has the slots it will most likely
  // ask for next fetched ahead, from the way its field has been turning.
  template <typename Phase>
  double Get(int lane, int32_t sine, int32_t cosine, Phase phase) {
    if (!Fits16(sine) || !Fits16(cosine)) return phase();
    const auto s = static_cast<int16_t>(sine), c = static_cast<int16_t>(cosine);
    const size_t home = Home(s, c);
    size_t& last = last_[lane & 1];
    __builtin_prefetch(&slots_[(home + (home - last) * 2) & (slots_.size() - 1)]);
    last = home;
    Slot* slot = Find(s, c, home);
    if (slot->used != 0) return slot->cycles;
    if (used_ >= slots_.size() / 4 * 3) {
      Grow();
      slot = Find(s, c, Home(s, c));
    }
    *slot = {s, c, 1, phase()};
    ++used_;
    return slot->cycles;
  }

  size_t Slots() const { return slots_.size(); }

 private:
  struct Slot {
    int16_t sine = 0, cosine = 0;
    uint8_t used = 0;
    double cycles = 0;
  };
  static bool Fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

  // The pair's slot, or the empty slot where it belongs.
  Slot* Find(int16_t s, int16_t c, size_t home) {
    const size_t mask = slots_.size() - 1;
    size_t i = home;
    while (slots_[i].used != 0 && (slots_[i].sine != s || slots_[i].cosine != c)) {
      i = (i + 1) & mask;
    }
    return &slots_[i];
  }

  // The field's direction as a "diamond angle" in [0, 4), which rises with
  // the true angle and takes one division, scaled to the table.
  size_t Home(int16_t s, int16_t c) const {
    const float y = centre_ - static_cast<float>(s), x = static_cast<float>(c) - centre_;
    float a = 0;
    if (y >= 0 && x >= 0) {
      a = x + y > 0 ? y / (x + y) : 0;
    } else if (y >= 0) {
      a = 1 - x / (y - x);
    } else {
      a = x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
    }
    const auto slot = static_cast<int32_t>(a * quarter_);
    return static_cast<size_t>(slot) & (slots_.size() - 1);
  }

  // Twice the slots, every pair moved to its place in them; at the limit,
  // an empty table of the same size.
  void Grow() {
    std::vector<Slot> old(slots_.size() < max_ ? slots_.size() * 2 : slots_.size());
    old.swap(slots_);
    quarter_ = static_cast<float>(slots_.size()) / 4;
    used_ = 0;
    if (slots_.size() == old.size()) return;
    for (const Slot& kept : old) {
      if (kept.used == 0) continue;
      *Find(kept.sine, kept.cosine, Home(kept.sine, kept.cosine)) = kept;
      ++used_;
    }
  }

  float centre_;
  std::vector<Slot> slots_;
  float quarter_ = static_cast<float>(slots_.size()) / 4;
  // Each lane's (motor's) last home, to fetch the slots it goes to next.
  std::array<size_t, 2> last_{};
  size_t max_;
  size_t used_ = 0;
};

// A value for each key, kept in the order the keys were first met. A run
// of keys met before in the same order, as a scan that is made again, is
// answered from the entry next to the last one, in memory order; any other
// key known is found by an index (open-addressed, of entry numbers), and a
// new one is worked out and appended. Past maxEntries it starts afresh.
template <typename Key, typename Value, typename Hash>
class SequenceMemo {
 public:
  explicit SequenceMemo(size_t maxEntries = 1 << 20) : max_(maxEntries) {}

  template <typename Compute>
  const Value& Get(const Key& key, Compute compute) {
    const size_t n = entries_.size();
    if (last_ < n) {
      if (last_ + 1 < n && entries_[last_ + 1].key == key) return entries_[++last_].value;
      if (entries_[last_].key == key) return entries_[last_].value;
      if (last_ > 0 && entries_[last_ - 1].key == key) return entries_[--last_].value;
    }
    uint32_t* slot = Find(key);
    if (*slot != 0) {
      last_ = *slot - 1;
      return entries_[last_].value;
    }
    if (n >= max_) {
      entries_.clear();
      index_.assign(index_.size(), 0);
      slot = Find(key);
    } else if (2 * (n + 1) > index_.size()) {
      Grow();
      slot = Find(key);
    }
    entries_.push_back({key, compute()});
    last_ = entries_.size() - 1;
    *slot = static_cast<uint32_t>(entries_.size());
    return entries_[last_].value;
  }

  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    Key key;
    Value value;
  };

  // The index slot that holds the key's entry number plus one, or the empty
  // one (0) where it belongs.
  uint32_t* Find(const Key& key) {
    const size_t mask = index_.size() - 1;
    for (size_t i = Hash{}(key)&mask;; i = (i + 1) & mask) {
      const uint32_t e = index_[i];
      if (e == 0 || entries_[e - 1].key == key) return &index_[i];
    }
  }

  void Grow() {
    index_.assign(index_.size() * 2, 0);
    for (size_t e = 0; e < entries_.size(); ++e)
      *Find(entries_[e].key) = static_cast<uint32_t>(e + 1);
  }

  size_t max_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> index_ = std::vector<uint32_t>(1024, 0);
  size_t last_ = 0;  // the entry of the last key asked for
};

// A double bit for bit, as a key, and its hash: all of its bits mixed, as
// positions that are whole or half numbers end in zeros.
inline uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

struct BitsHash {
  size_t operator()(uint64_t bits) const {
    // The finalizer of SplitMix64: every bit of the key reaches every bit.
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    return static_cast<size_t>(bits ^ (bits >> 31));
  }
};

// A rotor position (bit for bit) and the coil pair applied to it: a motor's
// step, which moves the rotor to a position that depends on these alone.
struct MotorStep {
  uint64_t position = 0;
  int32_t sine = 0, cosine = 0;
  bool operator==(const MotorStep&) const = default;
};

struct MotorStepHash {
  size_t operator()(const MotorStep& k) const {
    const uint64_t pair = (static_cast<uint64_t>(static_cast<uint32_t>(k.sine)) << 32) |
                          static_cast<uint32_t>(k.cosine);
    return BitsHash{}(k.position ^ BitsHash{}(pair));
  }
};

}  // namespace uv
