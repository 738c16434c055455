// The typed string-keyed maps of the exported interface.
//
// Each map is a hash table of 17 buckets from text keys (compared
// case-sensitively) to records that the map owns: Add creates a default record
// for a new key, RemoveKey and RemoveAll destroy records, SetAt stores a
// record without destroying the one it replaces. Iteration visits buckets 0 to
// 16, each from its newest key; files are written in that order.
//
//   POSITION pos = db.Products.GetStartPosition();
//   while (pos != nullptr) {
//     CStringDll key;
//     CProduct* product;
//     db.Products.GetNextAssoc(pos, key, product);
//   }
#ifndef TARVELLE_MAPS_H_
#define TARVELLE_MAPS_H_

#include <string>

#include <tarvelle/string_dll.h>
#include <tarvelle/types.h>

typedef void* POSITION;  // an opaque iteration position; null after the last

class CProduct;
class CName;
class CGroup;
class CGroupUser;
class CMeterData;
class CUser;

namespace tarvelle::foundation {
class MapInternals;  // the library's own access to the table
}  // namespace tarvelle::foundation

// The shared behaviour of the six maps, for value type T.
template <class T>
class TARVELLE_EXPORT CTypedStringMap {
 public:
  // An empty map; associations are allocated block_size at a time. The
  // bucket array is allocated on the first insertion.
  explicit CTypedStringMap(int block_size = 10);
  CTypedStringMap(const CTypedStringMap&) = delete;
  CTypedStringMap& operator=(const CTypedStringMap&) = delete;
  // RemoveAll, then frees the table.
  ~CTypedStringMap();

  int GetCount() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  // On success stores the key's record in value and returns 1; otherwise
  // returns 0 and leaves value unchanged.
  BOOL Lookup(LPCSTR key, T*& value) const;
  // Stores value under key, inserting the key when absent. A record stored
  // under the key before is not destroyed: the caller keeps it.
  void SetAt(LPCSTR key, T* value);
  // The record under key; when absent, a default record is created, stored
  // and returned. Throws CMemoryException when it cannot be allocated.
  T* Add(LPCSTR key);
  // The start marker, or null for an empty map.
  POSITION GetStartPosition() const;
  // Copies the key and record at pos and advances pos (null after the last).
  void GetNextAssoc(POSITION& pos, CStringDll& key, T*& value) const;
  // Destroys the record under key and removes the key; 0 when it was absent.
  BOOL RemoveKey(LPCSTR key);
  // Destroys every record and removes every key.
  void RemoveAll();

 private:
  friend class tarvelle::foundation::MapInternals;
  struct Assoc {
    Assoc* next;      // next association in the bucket, or on the free list
    unsigned bucket;  // the bucket it hangs in
    DWORD hash;       // the key's hash in 32 bits; the low 16 are the map's
                      // hash. Compared before the key
    std::string key;  // a copy of the key
    T* value;         // the record; owned by the map
  };
  struct Block;

  // The association of text, whose hash and length are given, or null.
  Assoc* Find(const char* text, DWORD hash, size_t length) const;
  // Links a new association of text (absent from the map) holding value.
  Assoc* Insert(const char* text, DWORD hash, size_t length, T* value);
  // The association of the length bytes at text (no NUL among them); when
  // absent, one holding a null record is inserted and *inserted set. The
  // key is hashed and searched once.
  Assoc* FindOrInsert(const char* text, size_t length, bool* inserted);
  // The same for a key whose hash HashKey gave.
  Assoc* FindOrInsert(const char* text, size_t length, DWORD hash, bool* inserted);
  // The hash of the length bytes at text; the lookup index's slot for it is
  // asked for from the cache, so that a FindOrInsert of the key a little
  // later does not wait for it.
  DWORD HashKey(const char* text, size_t length) const;
  // Asks the cache for the lookup index's slot and the bucket of a key
  // whose hash HashKey gave (for this map or another of its type: the hash
  // is the same).
  void FetchSlot(DWORD hash) const;
  // Keeps the lookup index in step with an association just linked or about
  // to be unlinked.
  void IndexAdded(Assoc* assoc);
  void IndexRemoving(Assoc* assoc);
  // Rebuilds the lookup index with slots entries, from the old index or,
  // without one, from the chains; without memory for it the map goes on
  // without an index.
  void Reindex(size_t slots);
  // Gives the lookup index room for keys keys without growing, when a map
  // of that many keys would have one; without memory for it the map goes on
  // without an index, as after a failed Reindex.
  void ReserveIndex(size_t keys);
  Assoc* NewAssoc();
  void FreeAssoc(Assoc* assoc);

  Assoc** table_ = nullptr;     // the 17 buckets, allocated on first insertion
  unsigned hash_size_ = 17;     // number of buckets
  int count_ = 0;               // number of associations
  Assoc* free_list_ = nullptr;  // spare associations
  Block* blocks_ = nullptr;     // the association blocks, newest first
  int block_size_;              // associations per block
  Assoc** index_ = nullptr;     // large maps: every association by hash, open
                                // addressing, then the hash of each slot;
                                // null = none (chains are walked)
  unsigned index_mask_ = 0;     // index slots - 1
};

extern template class CTypedStringMap<CProduct>;
extern template class CTypedStringMap<CName>;
extern template class CTypedStringMap<CGroup>;
extern template class CTypedStringMap<CGroupUser>;
extern template class CTypedStringMap<CMeterData>;
extern template class CTypedStringMap<CUser>;

// Products by description.
class TARVELLE_EXPORT CMapStringToProduct : public CTypedStringMap<CProduct> {
 public:
  explicit CMapStringToProduct(int block_size = 10) : CTypedStringMap(block_size) {}
};
// User, computer and installation names.
class TARVELLE_EXPORT CMapStringToNameInfo : public CTypedStringMap<CName> {
 public:
  explicit CMapStringToNameInfo(int block_size = 10) : CTypedStringMap(block_size) {}
};
// Groups by "#" and the group name.
class TARVELLE_EXPORT CMapStringToGroupInfo : public CTypedStringMap<CGroup> {
 public:
  explicit CMapStringToGroupInfo(int block_size = 10) : CTypedStringMap(block_size) {}
};
// The members of a group by user name.
class TARVELLE_EXPORT CMapStringToGroupUser : public CTypedStringMap<CGroupUser> {
 public:
  explicit CMapStringToGroupUser(int block_size = 10) : CTypedStringMap(block_size) {}
};
// A product's meters by user, computer or "#" and group name.
class TARVELLE_EXPORT CMapStringToMeterInfo : public CTypedStringMap<CMeterData> {
 public:
  explicit CMapStringToMeterInfo(int block_size = 10) : CTypedStringMap(block_size) {}
};
// A product's running users by user key.
class TARVELLE_EXPORT CMapStringToUserInfo : public CTypedStringMap<CUser> {
 public:
  explicit CMapStringToUserInfo(int block_size = 10) : CTypedStringMap(block_size) {}
};

#endif  // TARVELLE_MAPS_H_
