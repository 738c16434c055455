// The typed string-keyed maps: one hash table of 17 buckets shared by the six
// record types. The bucket array and the association blocks are global memory
// blocks of the platform; the records are allocated with new and destroyed
// by the map.
#include <tarvelle/maps.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <tarvelle/exceptions.h>
#include <tarvelle/license_data.h>
#include <tarvelle/meter_data.h>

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

// h = h * 33 + c over the key's bytes taken as signed, in 16-bit unsigned
// arithmetic; the bucket is h modulo the number of buckets. Also gives the
// key's length, which the same walk finds.
WORD HashText(const char* key, size_t* length) {
  uint16_t h = 0;
  const char* p = key;
  for (; *p != '\0'; ++p) h = static_cast<uint16_t>(h * 33 + static_cast<signed char>(*p));
  *length = static_cast<size_t>(p - key);
  return h;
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

// Keys are equal only when they are the same text, so a key whose stored
// hash or length differs is passed over without looking at its bytes.
template <class T>
typename CTypedStringMap<T>::Assoc** CTypedStringMap<T>::FindLink(const char* text, WORD hash,
                                                                  size_t length) const {
  Assoc** link = &table_[hash % hash_size_];
  for (; *link != nullptr; link = &(*link)->next) {
    const Assoc* a = *link;
    if (a->hash == hash && a->key.size() == length &&
        std::memcmp(a->key.data(), text, length) == 0) {
      break;
    }
  }
  return link;
}

template <class T>
typename CTypedStringMap<T>::Assoc* CTypedStringMap<T>::Find(LPCSTR key, unsigned* bucket,
                                                             WORD* hash) const {
  const char* text = KeyText(key);
  size_t length;
  *hash = HashText(text, &length);
  *bucket = *hash % hash_size_;
  if (table_ == nullptr) return nullptr;
  return *FindLink(text, *hash, length);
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
  unsigned bucket;
  WORD hash;
  Assoc* a = Find(key, &bucket, &hash);
  if (a == nullptr) return FALSE;
  value = a->value;
  return TRUE;
}

template <class T>
void CTypedStringMap<T>::SetAt(LPCSTR key, T* value) {
  unsigned bucket;
  WORD hash;
  Assoc* a = Find(key, &bucket, &hash);
  if (a != nullptr) {
    a->value = value;
    return;
  }
  if (table_ == nullptr) {
    void* memory = CurrentMemory().Allocate(sizeof(Assoc*) * hash_size_);
    if (memory == nullptr) throw CMemoryException();
    table_ = static_cast<Assoc**>(memory);  // zero-filled: all buckets empty
  }
  a = NewAssoc();
  try {
    a->key = KeyText(key);
  } catch (const std::bad_alloc&) {
    FreeAssoc(a);
    throw CMemoryException();
  }
  a->bucket = bucket;
  a->hash = hash;
  a->value = value;
  a->next = table_[bucket];
  table_[bucket] = a;
  ++count_;
}

template <class T>
T* CTypedStringMap<T>::Add(LPCSTR key) {
  T* value;
  if (Lookup(key, value)) return value;
  try {
    value = new T;
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
  try {
    SetAt(key, value);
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
  const WORD hash = HashText(text, &length);
  Assoc** link = FindLink(text, hash, length);
  Assoc* a = *link;
  if (a == nullptr) return FALSE;
  *link = a->next;
  --count_;
  T* value = a->value;
  FreeAssoc(a);
  delete value;
  return TRUE;
}

template <class T>
void CTypedStringMap<T>::RemoveAll() {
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

template class CTypedStringMap<CProduct>;
template class CTypedStringMap<CName>;
template class CTypedStringMap<CGroup>;
template class CTypedStringMap<CGroupUser>;
template class CTypedStringMap<CMeterData>;
template class CTypedStringMap<CUser>;
