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
#include <string>

#include <tarvelle/maps.h>

namespace tarvelle::foundation {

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

  // Where a walk of map with Next starts: its first association, found in
  // the bucket array without reading the association, so that a caller can
  // have it fetched into the cache before the walk; null for an empty map.
  // Buckets is the bucket array's address and size, to fetch it before that.
  template <class T>
  static POSITION First(const CTypedStringMap<T>& map) {
    for (unsigned b = 0; map.table_ != nullptr && b < map.hash_size_; ++b) {
      if (map.table_[b] != nullptr) return map.table_[b];
    }
    return nullptr;
  }
  template <class T>
  static const void* Buckets(const CTypedStringMap<T>& map, size_t* bytes) {
    *bytes = map.table_ != nullptr ? sizeof(map.table_[0]) * map.hash_size_ : 0;
    return map.table_;
  }
};

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_TYPED_MAPS_INTERNAL_H_
