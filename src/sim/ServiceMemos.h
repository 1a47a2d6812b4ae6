// Memos for the simulated box's interrupt service, which during a scan
// works out a new field phase, rotor position, light and flag state at
// nearly every interrupt, from a small set of values that comes round again
// and again: the coil pairs of a motor's circle, and the grating positions
// of the same scans in every run. Both memos are keyed bit for bit and
// keep what their function gave, so a value from a memo is the value the
// function gives; only the time differs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace uv {

// A value for each 64-bit key, in an open-addressed table of fixed size;
// when it is three quarters full it starts afresh, so it never grows (a
// motor's circle at the default amplitude has some 11,000 coil pairs).
template <typename Value>
class KeyedMemo {
 public:
  explicit KeyedMemo(int bits = 15) : shift_(64 - bits), slots_(size_t{1} << bits) {}

  template <typename Compute>
  Value Get(uint64_t key, Compute compute) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.used && slot.key == key) return slot.value;
      if (!slot.used) break;
    }
    if (used_ >= slots_.size() / 4 * 3) {
      slots_.assign(slots_.size(), Slot{});
      used_ = 0;
    }
    size_t i = Home(key);
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = {key, compute(), true};
    ++used_;
    return slots_[i].value;
  }

 private:
  struct Slot {
    uint64_t key = 0;
    Value value{};
    bool used = false;
  };
  size_t Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  int shift_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// A value for each double (bit for bit), kept in the order the keys were
// first met. A run of keys met before in the same order, as a scan that is
// made again, is answered from the entry next to the last one, in memory
// order; any other key known is found by an index, and a new one is worked
// out and appended. Past maxEntries it starts afresh.
template <typename Value>
class SequenceMemo {
 public:
  explicit SequenceMemo(size_t maxEntries = 1 << 20) : max_(maxEntries) {}

  template <typename Compute>
  const Value& Get(double key, Compute compute) {
    const auto bits = std::bit_cast<uint64_t>(key);
    const size_t n = entries_.size();
    if (last_ < n) {
      if (last_ + 1 < n && entries_[last_ + 1].key == bits) return entries_[++last_].value;
      if (entries_[last_].key == bits) return entries_[last_].value;
      if (last_ > 0 && entries_[last_ - 1].key == bits) return entries_[--last_].value;
    }
    if (const auto found = index_.find(bits); found != index_.end()) {
      last_ = found->second;
      return entries_[last_].value;
    }
    if (n >= max_) {
      entries_.clear();
      index_.clear();
    }
    entries_.push_back({bits, compute(key)});
    last_ = entries_.size() - 1;
    index_.emplace(bits, last_);
    return entries_[last_].value;
  }

  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t key;
    Value value;
  };
  size_t max_;
  std::vector<Entry> entries_;
  std::unordered_map<uint64_t, size_t> index_;
  size_t last_ = 0;  // the entry of the last key asked for
};

}  // namespace uv
