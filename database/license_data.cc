// Construction and destruction of the product database object. The defaults
// of every member are set where the members are declared.
#include <tarvelle/license_data.h>

CLicenseData::CLicenseData() = default;

// Destroys every record of the five maps, in the order of the members.
CLicenseData::~CLicenseData() {
  Products.RemoveAll();
  InstallNames.RemoveAll();
  Groups.RemoveAll();
  UserNames.RemoveAll();
  ComputerNames.RemoveAll();
}
