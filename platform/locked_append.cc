#include "platform/locked_append.h"

namespace tarvelle::platform {

Status AppendAtLockedEnd(File* f,
                         const std::function<Status(uint64_t end, std::string* bytes)>& make,
                         uint64_t* end) {
  *end = 0;
  Status s = f->GetLength(end);
  if (s.ok()) s = f->Lock(*end, 0, true);
  if (!s.ok()) return s;
  // Locked from the end that was seen: nobody else writes from there on, and
  // the end is what it is now.
  s = f->GetLength(end);
  std::string bytes;
  if (s.ok()) s = make(*end, &bytes);
  if (s.ok() && !bytes.empty()) {
    s = f->Seek(static_cast<int64_t>(*end), Whence::kBegin, nullptr);
    if (s.ok()) s = f->Write(bytes.data(), bytes.size());
    if (s.ok()) s = f->Sync();
    // Never a cut record: what was written of them goes.
    if (!s.ok() && f->SetLength(*end).ok()) f->Sync();
  }
  f->Unlock(0, 0);
  return s;
}

}  // namespace tarvelle::platform
