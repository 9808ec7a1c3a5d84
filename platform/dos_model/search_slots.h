// The table of live searches that each host's find services keep: slots named
// by 16-bit ids, a classic search tied to its transfer area by an id and a
// cookie in the record's reserved bytes, and, once the table is full, the slot
// unused for the longest time given up.  Searches are of the host's own type,
// with the fields id (0: free), cookie, record and last_use.
#pragma once

#include <array>

#include "platform/dos_model/dos_services.h"

namespace plat::dos {

template <typename Search>
class SearchSlots {
 public:
  using FreeFn = void (*)(Search&);
  explicit SearchSlots(FreeFn free) : free_(free) {}

  Search* Find(WORD id) {
    if (id == 0) return nullptr;
    for (Search& search : searches_) {
      if (search.id == id) return &search;
    }
    return nullptr;
  }

  // A slot for a new search, with its id and cookie given.
  Search& Take() {
    Search& search = FreeSlot();
    search.id = NextFreeId();
    search.cookie = last_cookie_ = last_cookie_ * 1664525u + 1013904223u;
    return search;
  }

  // The classic search a record names, when it is still live.
  Search* OfRecord(const uint8_t* record) {
    if (GetLe16(record + kMarkerOffset) != kMarker) return nullptr;
    Search* search = Find(GetLe16(record + kIdOffset));
    if (search == nullptr || search->record != record ||
        search->cookie != GetLe32(record + kCookieOffset)) {
      return nullptr;
    }
    return search;
  }

  void Touch(Search& search) { search.last_use = ++use_clock_; }

  static void MarkRecord(uint8_t* record, const Search& live) {
    PutLe16(record + kMarkerOffset, kMarker);
    PutLe16(record + kIdOffset, live.id);
    PutLe32(record + kCookieOffset, live.cookie);
  }

  static void UnmarkRecord(uint8_t* record) { PutLe16(record + kMarkerOffset, 0); }

  size_t LiveCount() const {
    size_t count = 0;
    for (const Search& search : searches_) count += search.id != 0 ? 1 : 0;
    return count;
  }

  void FreeAll() {
    for (Search& search : searches_) free_(search);
  }

 private:
  static constexpr WORD kMarker = 0x5346;  // "FS" in the reserved bytes: a live search
  static constexpr size_t kMarkerOffset = DTA_RESERVED;
  static constexpr size_t kIdOffset = DTA_RESERVED + 2;
  static constexpr size_t kCookieOffset = DTA_RESERVED + 4;

  Search& FreeSlot() {
    Search* oldest = &searches_[0];
    for (Search& search : searches_) {
      if (search.id == 0) return search;
      if (search.last_use < oldest->last_use) oldest = &search;
    }
    free_(*oldest);
    return *oldest;
  }

  WORD NextFreeId() {
    do {
      ++last_id_;
    } while (last_id_ == 0 || Find(last_id_) != nullptr);
    return last_id_;
  }

  FreeFn free_;
  std::array<Search, kMaxSearches> searches_;
  uint64_t use_clock_ = 0;
  WORD last_id_ = 0;
  DWORD last_cookie_ = 0x9E3779B9u;
};

}  // namespace plat::dos
