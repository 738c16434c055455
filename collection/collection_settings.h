// How agent data collection runs in one library context. A tool or a test
// changes it for the context's lifetime:
//
//   LibraryContext::Current().Get<CollectionSettings>().reader_threads = 0;
#ifndef TARVELLE_COLLECTION_COLLECTION_SETTINGS_H_
#define TARVELLE_COLLECTION_COLLECTION_SETTINGS_H_

namespace tarvelle::platform {
class LibraryContext;
}  // namespace tarvelle::platform

namespace tarvelle::metering {

struct CollectionSettings {
  // The defaults; reader_threads from the environment (see
  // platform::DefaultReaderThreads).
  explicit CollectionSettings(platform::LibraryContext& context);

  // Threads that read the agents' meter files ahead of the collection,
  // where the file system allows reads from several threads at once (the
  // host's); the collection itself stays on the caller's thread and gives
  // the same results either way. 0: every file is read when it is reached.
  int reader_threads;
  // Loads a matched record again each time its meter went to a product, as
  // the collection did before it kept its first load; for tests that
  // compare both.
  bool reload_records = false;
  // Matches every record's product string to the products anew, as the
  // collection did before it kept the matches of the strings it had seen
  // in the run; for tests that compare both.
  bool match_each_record = false;
  // Reads a meter at every step of the current-use test, as the collection
  // did before it scanned the fine slots word by word; for tests that
  // compare both.
  bool read_each_step = false;
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_COLLECTION_COLLECTION_SETTINGS_H_
