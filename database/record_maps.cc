// The maps of the database's records.
#include <tarvelle/license_data.h>

#include "foundation/typed_maps_impl.h"

template class CTypedStringMap<CProduct>;
template class CTypedStringMap<CName>;
template class CTypedStringMap<CGroup>;
template class CTypedStringMap<CGroupUser>;
template class CTypedStringMap<CUser>;
