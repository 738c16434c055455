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
};

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_TYPED_MAPS_INTERNAL_H_
