// A batch object inside the test: registered as "Tarvelle.NAS_Batch" in the
// test platform's class registry, it keeps the records it is given and can be
// told to fail at each step a caller goes through.
//
//   TestPlatform tp;
//   FakeBatch batch(&tp);
//   db.Event(3, product, "C:\\APP.EXE|2A3F|PC1|ANN", 0);
//   EXPECT_EQ(batch.records().size(), 1u);
#ifndef TARVELLE_TESTS_SUPPORT_FAKE_BATCH_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_FAKE_BATCH_HELPERS_H_

#include <string>
#include <vector>

#include "objects/com.h"
#include "support/test_platform.h"

namespace tarvelle::testing {

inline constexpr platform::CLSID kFakeBatchClsid = {
    0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xF0}};

class FakeBatch {
 public:
  // Registers the class in tp's registry; one FakeBatch at a time.
  explicit FakeBatch(TestPlatform* tp);
  FakeBatch(const FakeBatch&) = delete;
  FakeBatch& operator=(const FakeBatch&) = delete;
  ~FakeBatch();

  // Failures to play.
  bool fail_class_object = false;  // DllGetClassObject fails
  bool fail_create = false;        // CreateInstance fails
  bool no_dispatch = false;        // the object has no IDispatch
  bool unknown_name = false;       // GetIDsOfNames knows no "Event"
  bool fail_invoke = false;        // Invoke fails, filling the exception record

  // Records received by "Event", in order.
  const std::vector<std::string>& records() const { return records_; }
  // Objects and class objects alive now.
  int live() const { return live_; }
  // Calls of Invoke, and the arguments of the last one.
  int invokes = 0;
  platform::DISPID last_id = 0;
  platform::LCID last_lcid = 0;
  WORD last_flags = 0;
  UINT last_args = 0;
  UINT last_named = 0;
  bool last_had_result = false;
  bool last_had_exception = false;
  platform::LCID names_lcid = 0;  // of the last GetIDsOfNames

  // For the objects of this file.
  static FakeBatch* current();
  void Received(const std::string& record) { records_.push_back(record); }
  int live_ = 0;

 private:
  std::vector<std::string> records_;
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_FAKE_BATCH_HELPERS_H_
