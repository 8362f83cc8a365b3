/*
 * Searches and compares the ring of remembered packet keys; each scan covers the first count_
 * slots, which hold every remembered key whether or not the ring has wrapped.
 */
#include "input/recent_packets.h"

#include <algorithm>

bool RecentPackets::containsMessage(const PacketKey& key) const {
  return std::any_of(keys_.begin(), keys_.begin() + count_, [&](const PacketKey& k) {
    // The upper half of stamped holds only id and length, so a match ignores the timestamp.
    return k.head == key.head && k.stamped >> 32 == key.stamped >> 32;
  });
}

bool RecentPackets::operator==(const RecentPackets& other) const {
  // Until the ring is full its keys fill it from the start.
  return count_ == other.count_ && next_ == other.next_ &&
         std::equal(keys_.begin(), keys_.begin() + count_, other.keys_.begin());
}

bool RecentPackets::contains(const PacketKey& key) const {
  return std::find(keys_.begin(), keys_.begin() + count_, key) != keys_.begin() + count_;
}
