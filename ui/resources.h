// The library's resources: the files of resources/, built into the library,
// and the lookup that the dialog model uses to find templates, strings and
// bitmaps by number.
//
// At build time every file of resources/ (but README.md) becomes a byte array
// of the library (cmake/embed_resources.cmake), so an installed library needs
// no data files. The *.txt files are resource texts (resource_format.h),
// parsed once on first use; other files (the help file) are kept as they are.
//
//   const DialogTemplate* t = LibraryContext::Current().Get<ResourceLookup>().FindDialog(5004);
//   std::string_view help = EmbeddedFileData("TARVELL.HLP");
//
// Tests add resource sets of their own in front of the library's:
//
//   ResourceSet mine;  ParseResources(kTestDialogs, "test", &mine);
//   ScopedResources use(&mine);
#ifndef TARVELLE_UI_RESOURCES_H_
#define TARVELLE_UI_RESOURCES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library_context.h"
#include "platform/status.h"
#include "ui/resource_format.h"

namespace tarvelle::platform {

// One file of resources/ as built into the library.
struct EmbeddedFile {
  const char* name;           // file name, as in resources/
  const unsigned char* data;  // its bytes
  size_t size;
};

// The embedded files, in name order; defined by the generated source.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// The bytes of the embedded file of that name (compared without regard to
// case); an empty view when there is none.
std::string_view EmbeddedFileData(std::string_view name);

// Every embedded *.txt parsed into one set, once, on first use; safe to call
// from several threads. A file that fails to parse contributes what it
// defined before the bad line; LibraryResourcesStatus() tells why.
const ResourceSet& LibraryResources();
// OK when every embedded resource text parsed, else the first failure.
Status LibraryResourcesStatus();

// Finds resources by number: first in the sets added with Add (the newest
// first), then in the library's. A state of the library context; used on the
// UI thread.
class ResourceLookup {
 public:
  explicit ResourceLookup(LibraryContext& context);
  ResourceLookup(const ResourceLookup&) = delete;
  ResourceLookup& operator=(const ResourceLookup&) = delete;

  // Searches set before everything added earlier. set is not owned and must
  // stay alive until removed.
  void Add(const ResourceSet* set);
  void Remove(const ResourceSet* set);

  // The dialog template, string or bitmap of that number, or nullptr.
  const DialogTemplate* FindDialog(int id) const;
  const std::string* FindString(UINT id) const;
  const BitmapResource* FindBitmap(int id) const;

 private:
  std::vector<const ResourceSet*> sets_;  // newest last; the library's first
};

// Adds a resource set to the current context's lookup for a scope.
class ScopedResources {
 public:
  explicit ScopedResources(const ResourceSet* set);
  ScopedResources(const ScopedResources&) = delete;
  ScopedResources& operator=(const ScopedResources&) = delete;
  ~ScopedResources();

 private:
  ResourceLookup* lookup_;
  const ResourceSet* set_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_RESOURCES_H_
