// The maps of meters.
#include <tarvelle/meter_data.h>

#include "foundation/typed_maps_impl.h"

template class CTypedStringMap<CMeterData>;
