#include "collection/collection_settings.h"

#include "platform/read_ahead.h"

namespace tarvelle::metering {

CollectionSettings::CollectionSettings(platform::LibraryContext&)
    : reader_threads(platform::DefaultReaderThreads()) {}

}  // namespace tarvelle::metering
