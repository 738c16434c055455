// The typed string-keyed maps: one hash table of 17 buckets shared by the six
// record types. The bucket array, the association blocks and the lookup index
// of large maps are global memory blocks of the platform; the records are
// allocated with new and destroyed by the map.
//
// The definitions of the map template, included only by the file of each
// layer that defines record types and instantiates their maps (the
// database's records, the metering's meters): destroying a record needs its
// type, and the maps know none of them.
#ifndef TARVELLE_FOUNDATION_TYPED_MAPS_IMPL_H_
#define TARVELLE_FOUNDATION_TYPED_MAPS_IMPL_H_

#include <tarvelle/maps.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include <tarvelle/exceptions.h>

#include "foundation/edit_counts.h"
#include "foundation/typed_maps_internal.h"
#include "platform/library_context.h"

using tarvelle::foundation::MapInternals;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Memory;

namespace {

Memory& CurrentMemory() {
  Memory* memory = LibraryContext::Current().platform().memory;
  return memory != nullptr ? *memory : *Memory::Host();
}

using tarvelle::foundation::map_detail::BucketOf;
using tarvelle::foundation::map_detail::FindInChain;
using tarvelle::foundation::map_detail::HashBytes;
using tarvelle::foundation::map_detail::HoldsKey;
using tarvelle::foundation::map_detail::kIndexFrom;
using tarvelle::foundation::map_detail::LinkAtHead;

// The hash of a key up to its NUL, and in *length the key's length.
DWORD HashText(const char* key, size_t* length) {
  *length = std::strlen(key);
  return HashBytes(key, *length);
}

// Counts a change of the association set or of a record pointer, for the
// indexes kept over product maps.
template <class T>
void NoteEdit() {
  if constexpr (std::is_same_v<T, CProduct>) tarvelle::foundation::NoteProductMapEdit();
}

constexpr size_t kFirstIndexSlots = 128;

// The index slot where the search for hash starts: the hash with its bits
// mixed, so that keys differing only in their last bytes spread out.
unsigned IndexStart(DWORD hash, unsigned mask) {
  uint32_t h = hash;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h & mask;
}

// The lookup index of mask + 1 slots: the associations, then their hashes
// in the same order, so that a probe compares hashes without loading the
// association.
template <class Assoc>
DWORD* IndexHashes(Assoc** index, unsigned mask) {
  return reinterpret_cast<DWORD*>(index + size_t{mask} + 1);
}

template <class Assoc>
void IndexPlace(Assoc** index, unsigned mask, Assoc* assoc, DWORD hash) {
  unsigned i = IndexStart(hash, mask);
  while (index[i] != nullptr) i = (i + 1) & mask;
  index[i] = assoc;
  IndexHashes(index, mask)[i] = hash;
}

// Keys are equal when they compare equal with lstrcmp, which holds only for
// identical texts. A null key stands for the empty text.
const char* KeyText(LPCSTR key) { return key != nullptr ? key : ""; }

}  // namespace

// A block of associations: the header, then block_size_ associations.
template <class T>
struct CTypedStringMap<T>::Block {
  Block* next;  // the block allocated before this one

  static size_t HeaderSize() {
    return (sizeof(Block) + alignof(Assoc) - 1) / alignof(Assoc) * alignof(Assoc);
  }
  Assoc* assocs() { return reinterpret_cast<Assoc*>(reinterpret_cast<char*>(this) + HeaderSize()); }
};

template <class T>
CTypedStringMap<T>::CTypedStringMap(int block_size)
    : block_size_(block_size > 0 ? block_size : 1) {}

template <class T>
CTypedStringMap<T>::~CTypedStringMap() {
  RemoveAll();
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::Find(const char* text, DWORD hash,
                                                             size_t length) const {
  if (index_ != nullptr) {
    const DWORD* hashes = IndexHashes(index_, index_mask_);
    for (unsigned i = IndexStart(hash, index_mask_);; i = (i + 1) & index_mask_) {
      Assoc* a = index_[i];
      if (a == nullptr || (hashes[i] == hash && HoldsKey(a, hash, text, length))) return a;
    }
  }
  if (table_ == nullptr) return nullptr;
  return FindInChain(table_[BucketOf(hash, hash_size_)], hash, text, length);
}

template <class T>
void CTypedStringMap<T>::Reindex(size_t slots) {
  Assoc** old = index_;
  const unsigned old_mask = index_mask_;
  index_ = nullptr;
  index_mask_ = 0;
  void* memory = CurrentMemory().Allocate((sizeof(Assoc*) + sizeof(DWORD)) * slots);
  if (memory != nullptr) {
    index_ = static_cast<Assoc**>(memory);  // zero-filled: all slots empty
    index_mask_ = static_cast<unsigned>(slots - 1);
    if (old != nullptr) {
      // The old index holds every association and its hash.
      const DWORD* hashes = IndexHashes(old, old_mask);
      for (unsigned i = 0; i <= old_mask; ++i) {
        if (old[i] != nullptr) IndexPlace(index_, index_mask_, old[i], hashes[i]);
      }
    } else {
      for (unsigned b = 0; table_ != nullptr && b < hash_size_; ++b) {
        for (Assoc* a = table_[b]; a != nullptr; a = a->next) {
          IndexPlace(index_, index_mask_, a, a->hash);
        }
      }
    }
  }
  // Without memory for the new index the chains still find every key.
  CurrentMemory().Free(old);
}

namespace {

// The index slots for keys keys, no fewer than slots: at most half of them
// in use keeps the probe runs short.
size_t IndexSlotsFor(size_t keys, size_t slots) {
  size_t grown = std::max(kFirstIndexSlots, slots);
  while (keys * 2 > grown) grown *= 2;
  return grown;
}

}  // namespace

template <class T>
void CTypedStringMap<T>::IndexAdded(Assoc* assoc) {
  // Every path that links an association passes here.
  NoteEdit<T>();
  // A small map has an index only when one was reserved for it.
  if (index_ == nullptr && count_ <= kIndexFrom) return;
  const size_t slots = index_ != nullptr ? size_t{index_mask_} + 1 : 0;
  if (index_ == nullptr || static_cast<size_t>(count_) * 2 > slots) {
    const bool from_old = index_ != nullptr;
    Reindex(IndexSlotsFor(static_cast<size_t>(count_), slots));
    // An index made from the old one lacks the association just linked.
    if (!from_old || index_ == nullptr) return;
  }
  IndexPlace(index_, index_mask_, assoc, assoc->hash);
}

template <class T>
void CTypedStringMap<T>::ReserveIndex(size_t keys) {
  if (keys <= static_cast<size_t>(kIndexFrom)) return;
  const size_t slots = index_ != nullptr ? size_t{index_mask_} + 1 : 0;
  const size_t wanted = IndexSlotsFor(keys, slots);
  if (wanted > slots) Reindex(wanted);
}

template <class T>
void CTypedStringMap<T>::IndexRemoving(Assoc* assoc) {
  NoteEdit<T>();
  if (index_ == nullptr) return;
  DWORD* hashes = IndexHashes(index_, index_mask_);
  unsigned hole = IndexStart(assoc->hash, index_mask_);
  while (index_[hole] != assoc) hole = (hole + 1) & index_mask_;
  index_[hole] = nullptr;
  // Moves back every later entry of the run whose search starts at or before
  // the hole, so that no search stops at the hole short of its entry.
  for (unsigned j = (hole + 1) & index_mask_; index_[j] != nullptr; j = (j + 1) & index_mask_) {
    const unsigned start = IndexStart(hashes[j], index_mask_);
    if (((j - start) & index_mask_) >= ((j - hole) & index_mask_)) {
      index_[hole] = index_[j];
      hashes[hole] = hashes[j];
      index_[j] = nullptr;
      hole = j;
    }
  }
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::NewAssoc() {
  if (free_list_ == nullptr) {
    size_t size = Block::HeaderSize() + static_cast<size_t>(block_size_) * sizeof(Assoc);
    void* memory = CurrentMemory().Allocate(size);
    if (memory == nullptr) throw CMemoryException();
    Block* block = static_cast<Block*>(memory);
    block->next = blocks_;
    blocks_ = block;
    // Every association of a block is constructed here and destroyed only
    // when the block is freed; the free list keeps them in block order.
    Assoc* assocs = block->assocs();
    for (int i = block_size_ - 1; i >= 0; --i) {
      Assoc* a = new (&assocs[i]) Assoc{free_list_, 0, 0, std::string(), nullptr};
      free_list_ = a;
    }
  }
  Assoc* a = free_list_;
  free_list_ = a->next;
  return a;
}

template <class T>
void CTypedStringMap<T>::FreeAssoc(Assoc* assoc) {
  std::string().swap(assoc->key);
  assoc->value = nullptr;
  assoc->next = free_list_;
  free_list_ = assoc;
}

template <class T>
BOOL CTypedStringMap<T>::Lookup(LPCSTR key, T*& value) const {
  const char* text = KeyText(key);
  size_t length;
  const DWORD hash = HashText(text, &length);
  Assoc* a = Find(text, hash, length);
  if (a == nullptr) return FALSE;
  value = a->value;
  return TRUE;
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::Insert(const char* text, DWORD hash,
                                                               size_t length, T* value) {
  if (table_ == nullptr) {
    void* memory = CurrentMemory().Allocate(sizeof(Assoc*) * hash_size_);
    if (memory == nullptr) throw CMemoryException();
    table_ = static_cast<Assoc**>(memory);  // zero-filled: all buckets empty
  }
  Assoc* a = NewAssoc();
  try {
    a->key.assign(text, length);
  } catch (const std::bad_alloc&) {
    FreeAssoc(a);
    throw CMemoryException();
  }
  LinkAtHead(table_, BucketOf(hash, hash_size_), hash, value, a);
  ++count_;
  IndexAdded(a);
  return a;
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::FindOrInsert(const char* text,
                                                                     size_t length,
                                                                     bool* inserted) {
  return FindOrInsert(text, length, HashBytes(text, length), inserted);
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::FindOrInsert(const char* text,
                                                                     size_t length, DWORD hash,
                                                                     bool* inserted) {
  // The caller may store a new record through the association.
  NoteEdit<T>();
  Assoc* a = Find(text, hash, length);
  *inserted = a == nullptr;
  return a != nullptr ? a : Insert(text, hash, length, nullptr);
}

template <class T>
DWORD CTypedStringMap<T>::HashKey(const char* text, size_t length) const {
  const DWORD hash = HashBytes(text, length);
  FetchSlot(hash);
  return hash;
}

template <class T>
void CTypedStringMap<T>::FetchSlot(DWORD hash) const {
  if (index_ != nullptr) {
    const unsigned i = IndexStart(hash, index_mask_);
    __builtin_prefetch(&index_[i]);
    __builtin_prefetch(&IndexHashes(index_, index_mask_)[i]);
  }
  // An insertion links the key into its bucket too.
  if (table_ != nullptr) __builtin_prefetch(&table_[BucketOf(hash, hash_size_)]);
}

template <class T>
void CTypedStringMap<T>::SetAt(LPCSTR key, T* value) {
  NoteEdit<T>();
  const char* text = KeyText(key);
  size_t length;
  const DWORD hash = HashText(text, &length);
  if (Assoc* a = Find(text, hash, length)) {
    a->value = value;
  } else {
    Insert(text, hash, length, value);
  }
}

template <class T>
T* CTypedStringMap<T>::Add(LPCSTR key) {
  const char* text = KeyText(key);
  size_t length;
  const DWORD hash = HashText(text, &length);
  if (Assoc* a = Find(text, hash, length)) return a->value;
  T* value;
  try {
    value = new T;
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
  try {
    Insert(text, hash, length, value);
  } catch (...) {
    delete value;
    throw;
  }
  return value;
}

template <class T>
POSITION CTypedStringMap<T>::GetStartPosition() const {
  return count_ == 0 ? nullptr : MapInternals::StartPosition();
}

template <class T>
void CTypedStringMap<T>::GetNextAssoc(POSITION& pos, CStringDll& key, T*& value) const {
  const std::string* found_key = nullptr;
  T* found_value = nullptr;
  if (!MapInternals::Next(*this, pos, &found_value, &found_key)) return;
  key = *found_key;
  value = found_value;
}

template <class T>
BOOL CTypedStringMap<T>::RemoveKey(LPCSTR key) {
  if (table_ == nullptr) return FALSE;
  const char* text = KeyText(key);
  size_t length;
  const DWORD hash = HashText(text, &length);
  Assoc* a = Find(text, hash, length);
  if (a == nullptr) return FALSE;
  IndexRemoving(a);
  Assoc** link = &table_[a->bucket];
  while (*link != a) link = &(*link)->next;
  *link = a->next;
  --count_;
  T* value = a->value;
  FreeAssoc(a);
  delete value;
  return TRUE;
}

template <class T>
void CTypedStringMap<T>::RemoveAll() {
  NoteEdit<T>();
  if (table_ != nullptr) {
    for (unsigned b = 0; b < hash_size_; ++b) {
      for (Assoc* a = table_[b]; a != nullptr; a = a->next) {
        delete a->value;
        a->value = nullptr;
      }
    }
    CurrentMemory().Free(table_);
    table_ = nullptr;
  }
  CurrentMemory().Free(index_);
  index_ = nullptr;
  index_mask_ = 0;
  count_ = 0;
  free_list_ = nullptr;
  while (blocks_ != nullptr) {
    Block* block = blocks_;
    blocks_ = block->next;
    Assoc* assocs = block->assocs();
    for (int i = 0; i < block_size_; ++i) assocs[i].~Assoc();
    CurrentMemory().Free(block);
  }
}

#endif  // TARVELLE_FOUNDATION_TYPED_MAPS_IMPL_H_
