// The registry of shared database instances: one CLicenseData per database
// name, counted by CLicenseData::AddRef and Release, kept as a state object
// of the library context so that every client of the context sees the same
// instances and a test starts with none.
//
//   CLicenseData* db = CLicenseData::AddRef(nullptr);   // created and loaded
//   ... db->Products ...
//   db->Release();                                      // destroyed
#ifndef TARVELLE_COLLECTION_INSTANCE_REGISTRY_H_
#define TARVELLE_COLLECTION_INSTANCE_REGISTRY_H_

#include <tarvelle/license_data.h>

#include "platform/library_context.h"

namespace tarvelle::database {

class InstanceRegistry {
 public:
  // An empty registry. Takes the context's meter pool first, so that the pool
  // outlives the instances this registry may still hold when it goes.
  explicit InstanceRegistry(platform::LibraryContext& context);
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;
  // Destroys the instances still registered (references never released),
  // with its own context current.
  ~InstanceRegistry();

  // The first instance whose Name equals name without regard to case
  // (lstrcmpi), or null.
  CLicenseData* Find(const char* name) const;
  // Makes instance the head of the list.
  void Link(CLicenseData* instance);
  // Takes instance out of the list; false when it was not in it.
  bool Unlink(CLicenseData* instance);
  // Whether instance is in the list.
  bool Contains(const CLicenseData* instance) const;

  CLicenseData* head() const { return head_; }

 private:
  platform::LibraryContext& context_;
  CLicenseData* head_ = nullptr;  // linked through CLicenseData::Next
};

// The registry of the current library context.
InstanceRegistry& CurrentRegistry();

}  // namespace tarvelle::database

#endif  // TARVELLE_COLLECTION_INSTANCE_REGISTRY_H_
