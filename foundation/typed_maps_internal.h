// The library's own walk over a typed map: the same order as GetNextAssoc,
// without copying each key into a string.
//
//   POSITION pos = db.Products.GetStartPosition();
//   CProduct* p;
//   while (MapInternals::Next(db.Products, pos, &p, nullptr)) { ... }
#ifndef TARVELLE_FOUNDATION_TYPED_MAPS_INTERNAL_H_
#define TARVELLE_FOUNDATION_TYPED_MAPS_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tarvelle/exceptions.h>
#include <tarvelle/maps.h>

namespace tarvelle::foundation {

// What the maps' definitions and MapInternals' in-line paths share.
namespace map_detail {

// h = h * 33 + c over the key's bytes taken as signed; the map's hash is h
// in 16-bit unsigned arithmetic, the low 16 bits of h kept in 32 bits, and
// the bucket is the 16-bit hash modulo the number of buckets.
inline DWORD HashBytes(const char* text, size_t length) {
  auto c = [text](size_t i) { return static_cast<uint32_t>(static_cast<signed char>(text[i])); };
  uint32_t h = 0;
  size_t i = 0;
  // Four bytes a step, the same sum in 32-bit arithmetic with the powers of
  // 33 spelled out, so that the steps do not wait on each other's products.
  for (; i + 4 <= length; i += 4) {
    h = h * 1185921u + c(i) * 35937u + c(i + 1) * 1089u + c(i + 2) * 33u + c(i + 3);
  }
  for (; i < length; ++i) h = h * 33 + c(i);
  return h;
}

// Every map has 17 buckets; spelling that out lets the remainder be a
// multiplication rather than a division.
inline unsigned BucketOf(DWORD hash, unsigned buckets) {
  const unsigned h = hash & 0xFFFF;
  return buckets == 17 ? h % 17 : h % buckets;
}

// Maps with more keys than this get a lookup index, so that finding a key
// does not walk chains that grow with the map; smaller maps allocate nothing
// for it.
inline constexpr int kIndexFrom = 32;

// Whether a holds the key of length bytes at text whose hash is hash. Keys
// are equal only when they are the same text, so a key whose stored hash or
// length differs is passed over without looking at its bytes.
template <class Assoc>
inline bool HoldsKey(const Assoc* a, DWORD hash, const char* text, size_t length) {
  return a->hash == hash && a->key.size() == length &&
         std::memcmp(a->key.data(), text, length) == 0;
}

// The association of the key in the chain that starts at a, or null.
template <class Assoc>
inline Assoc* FindInChain(Assoc* a, DWORD hash, const char* text, size_t length) {
  for (; a != nullptr; a = a->next) {
    if (HoldsKey(a, hash, text, length)) return a;
  }
  return nullptr;
}

// Links a, its key already copied in, at the head of its bucket in table.
template <class Assoc, class T>
inline void LinkAtHead(Assoc** table, unsigned bucket, DWORD hash, T* value, Assoc* a) {
  a->bucket = bucket;
  a->hash = hash;
  a->value = value;
  a->next = table[bucket];
  table[bucket] = a;
}

}  // namespace map_detail

class MapInternals {
 public:
  // The marker that GetStartPosition returns: all bits set.
  static POSITION StartPosition() { return reinterpret_cast<POSITION>(~uintptr_t{0}); }

  // When pos is an association of map (or the start marker of a non-empty
  // map), stores its record in *value and, unless key is null, its key in
  // *key; advances pos (null after the last) and returns true. Otherwise
  // sets pos to null and returns false, leaving *value and *key alone.
  template <class T>
  static bool Next(const CTypedStringMap<T>& map, POSITION& pos, T** value,
                   const std::string** key) {
    using Assoc = typename CTypedStringMap<T>::Assoc;
    if (pos == nullptr || map.table_ == nullptr) {
      pos = nullptr;
      return false;
    }
    Assoc* a = nullptr;
    if (pos == StartPosition()) {
      for (unsigned b = 0; b < map.hash_size_ && a == nullptr; ++b) a = map.table_[b];
      if (a == nullptr) {
        pos = nullptr;
        return false;
      }
    } else {
      a = static_cast<Assoc*>(pos);
    }
    Assoc* next = a->next;
    for (unsigned b = a->bucket + 1; next == nullptr && b < map.hash_size_; ++b) {
      next = map.table_[b];
    }
    pos = next;
    *value = a->value;
    if (key != nullptr) *key = &a->key;
    return true;
  }

  // The record slot of key in map, hashing and searching the key once. When
  // the key was absent it is inserted holding a null record, *inserted is
  // set, and the caller stores the new record in the slot; the map owns
  // whatever the slot holds. Throws CMemoryException as SetAt does.
  //
  //   bool inserted;
  //   CProduct*& slot = MapInternals::FindOrInsert(db.Products, key, &inserted);
  //   delete slot;  // the record replaced, or null
  //   slot = product.release();
  template <class T>
  static T*& FindOrInsert(CTypedStringMap<T>& map, LPCSTR key, bool* inserted) {
    const char* text = key != nullptr ? key : "";  // a null key is the empty text
    return map.FindOrInsert(text, std::strlen(text), inserted)->value;
  }
  // The same for the length bytes at text, which need no NUL after them and
  // hold none.
  template <class T>
  static T*& FindOrInsert(CTypedStringMap<T>& map, const char* text, size_t length,
                          bool* inserted) {
    return map.FindOrInsert(text, length, inserted)->value;
  }

  // FindOrInsert of the length bytes at text for a map of few keys, as a
  // reader filling a record's own map calls it once per key: the same
  // association, iteration order and allocations, with the search and link
  // in line. A map that keeps a lookup index or counts its edits, is about
  // to need an index, or needs a new block or bucket array takes the general
  // path.
  template <class T>
  static T*& FindOrInsertSmall(CTypedStringMap<T>& map, const char* text, size_t length,
                               bool* inserted) {
    using Assoc = typename CTypedStringMap<T>::Assoc;
    const DWORD hash = map_detail::HashBytes(text, length);
    Assoc* a = map.free_list_;
    if (std::is_same_v<T, CProduct> || map.index_ != nullptr || map.table_ == nullptr ||
        a == nullptr || map.count_ >= map_detail::kIndexFrom) {
      return map.FindOrInsert(text, length, hash, inserted)->value;
    }
    const unsigned bucket = map_detail::BucketOf(hash, map.hash_size_);
    if (Assoc* b = map_detail::FindInChain(map.table_[bucket], hash, text, length)) {
      *inserted = false;
      return b->value;
    }
    try {
      a->key.assign(text, length);  // a stays on the free list should it throw
    } catch (const std::bad_alloc&) {
      throw CMemoryException();
    }
    map.free_list_ = a->next;
    map_detail::LinkAtHead(map.table_, bucket, hash, static_cast<T*>(nullptr), a);
    ++map.count_;
    *inserted = true;
    return a->value;
  }

  // Readies map for keys keys in all (counting those it holds), so that
  // filling it does not rebuild its lookup index on the way; nothing else
  // about the map changes.
  template <class T>
  static void Reserve(CTypedStringMap<T>& map, size_t keys) {
    map.ReserveIndex(keys);
  }

  // A key readied for a FindOrInsert some work later: its hash, with the
  // part of the map that the search reads first already asked for from the
  // cache. The hash stays right whatever happens to the map meanwhile; only
  // the fetch may go to waste.
  struct ReadiedKey {
    const char* text;
    size_t length;
    DWORD hash;
  };
  template <class T>
  static ReadiedKey Ready(const CTypedStringMap<T>& map, const char* text, size_t length) {
    return {text, length, map.HashKey(text, length)};
  }
  // The key readied for another map of the same type, for map: the hash
  // is the same in every such map, so only the fetch is done again.
  template <class T>
  static ReadiedKey Ready(const CTypedStringMap<T>& map, const ReadiedKey& key) {
    map.FetchSlot(key.hash);
    return key;
  }
  // FindOrInsert of a key that Ready gave; its bytes must still be there.
  template <class T>
  static T*& FindOrInsert(CTypedStringMap<T>& map, const ReadiedKey& key, bool* inserted) {
    return map.FindOrInsert(key.text, key.length, key.hash, inserted)->value;
  }

  // Calls visit(key, value) for every association of map in the order of
  // Next, with the key as the map stores it; visit must leave the map alone.
  template <class T, class Visit>
  static void ForEach(const CTypedStringMap<T>& map, Visit visit) {
    for (unsigned b = 0; map.table_ != nullptr && b < map.hash_size_; ++b) {
      for (const auto* a = map.table_[b]; a != nullptr; a = a->next) visit(a->key, a->value);
    }
  }

  // Stores every association of map as (key, value) at out, which has room
  // for map.GetCount() of them, in the order of Next; returns how many. The
  // first association of each bucket is picked without a branch on the
  // bucket, so that the empty buckets of a small map, in no order a branch
  // predictor learns, cost no mispredictions.
  template <class T>
  static size_t Gather(const CTypedStringMap<T>& map, std::pair<const std::string*, T*>* out) {
    using Assoc = typename CTypedStringMap<T>::Assoc;
    const Assoc* const* table = map.table_;
    const unsigned buckets = map.hash_size_;
    size_t n = 0;
    if (table == nullptr) return 0;
    if (buckets > kGatherBuckets) {
      ForEach(map, [&](const std::string& key, T* value) { out[n++] = {&key, value}; });
      return n;
    }
    const Assoc* heads[kGatherBuckets];
    unsigned k = 0;
    for (unsigned b = 0; b < buckets; ++b) {
      heads[k] = table[b];
      k += table[b] != nullptr ? 1 : 0;
    }
    for (unsigned i = 0; i < k; ++i) {
      for (const Assoc* a = heads[i]; a != nullptr; a = a->next) out[n++] = {&a->key, a->value};
    }
    return n;
  }

  // Every association of map as (key, value), in the order of Next. The
  // buckets' chains are walked side by side, one association of each in
  // turn, so that the cache misses of a large map overlap instead of
  // following one another down each chain.
  template <class T>
  static void Collect(const CTypedStringMap<T>& map,
                      std::vector<std::pair<const std::string*, T*>>* out) {
    using Assoc = typename CTypedStringMap<T>::Assoc;
    out->clear();
    if (map.table_ == nullptr) return;
    std::vector<const Assoc*> next(map.table_, map.table_ + map.hash_size_);
    std::vector<const Assoc*> seen;  // in the order the walk met them
    seen.reserve(static_cast<size_t>(map.count_));
    std::vector<size_t> start(map.hash_size_ + 1, 0);  // where each bucket goes in *out
    for (bool more = true; more;) {
      more = false;
      for (const Assoc*& a : next) {
        if (a == nullptr) continue;
        seen.push_back(a);
        ++start[a->bucket + 1];
        a = a->next;
        if (a != nullptr) FetchBytes(a, sizeof(*a));
        more = true;
      }
    }
    for (unsigned b = 0; b < map.hash_size_; ++b) start[b + 1] += start[b];
    out->resize(seen.size());
    for (const Assoc* a : seen) (*out)[start[a->bucket]++] = {&a->key, a->value};
  }

  // Ask the cache for what a walk of map reads, ahead of the walk, without
  // reading it: the bucket array, and then (reading the bucket array) the
  // first association of every bucket.
  template <class T>
  static void FetchBuckets(const CTypedStringMap<T>& map) {
    if (map.table_ != nullptr) FetchBytes(map.table_, sizeof(map.table_[0]) * map.hash_size_);
  }
  // A prefetch never faults, so the empty buckets' null heads are asked for
  // too rather than tested.
  template <class T>
  static void FetchFirstAssociations(const CTypedStringMap<T>& map) {
    using Assoc = typename CTypedStringMap<T>::Assoc;
    const Assoc* const* table = map.table_;
    const unsigned buckets = table != nullptr ? map.hash_size_ : 0;
    for (unsigned b = 0; b < buckets; ++b) {
      const uintptr_t a = reinterpret_cast<uintptr_t>(table[b]);
      __builtin_prefetch(reinterpret_cast<const void*>(a));
      __builtin_prefetch(reinterpret_cast<const void*>(a + sizeof(Assoc) - 1));
    }
  }

 private:
  // Gather picks bucket heads into a local array of this many; maps with
  // more buckets take ForEach.
  static constexpr unsigned kGatherBuckets = 64;

  static void FetchBytes(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    for (size_t i = 0; i < n; i += 64) __builtin_prefetch(c + i);
    __builtin_prefetch(c + n - 1);
  }
};

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_TYPED_MAPS_INTERNAL_H_
