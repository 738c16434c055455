// Construction and destruction of the product database object, and the
// allocation of its product records. The defaults of every member are set
// where the members are declared.
#include <tarvelle/license_data.h>

#include "foundation/record_arena.h"

using tarvelle::foundation::RecordsOf;

void* CProduct::operator new(std::size_t size) { return RecordsOf<CProduct>::New(size); }
void CProduct::operator delete(void* p, std::size_t size) noexcept {
  RecordsOf<CProduct>::Delete(p, size);
}

CLicenseData::CLicenseData() = default;

// Destroys every record of the five maps, in the order of the members.
CLicenseData::~CLicenseData() {
  Products.RemoveAll();
  InstallNames.RemoveAll();
  Groups.RemoveAll();
  UserNames.RemoveAll();
  ComputerNames.RemoveAll();
}
