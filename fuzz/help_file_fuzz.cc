// Feeds arbitrary bytes to the help file reader (a file that others may
// write) and, through the same tokens, to the resource text reader. Checks: a
// refused help file leaves nothing behind and names the file; an accepted one
// keeps its bounds and its topics under their own context numbers; reading
// twice gives the same result; accepted resources have whole bitmaps and
// known control classes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "ui/resource_format.h"

namespace {

using tarvelle::platform::HelpFile;
using tarvelle::platform::ResourceSet;

using tarvelle::fuzzing::Check;

bool SameHelp(const HelpFile& a, const HelpFile& b) {
  if (a.title != b.title || a.topics.size() != b.topics.size()) return false;
  for (auto ia = a.topics.begin(), ib = b.topics.begin(); ia != a.topics.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.title != ib->second.title ||
        ia->second.paragraphs != ib->second.paragraphs) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HelpFile help, again;
  tarvelle::platform::Status s = tarvelle::platform::ParseHelpFile(text, "F.HLP", &help);
  tarvelle::platform::Status t = tarvelle::platform::ParseHelpFile(text, "F.HLP", &again);
  Check(s.ok() == t.ok() && SameHelp(help, again));
  if (!s.ok()) {
    Check(help.topics.empty() && help.title.empty());
    Check(s.message().rfind("F.HLP", 0) == 0);
  } else {
    Check(help.topics.size() <= tarvelle::platform::kMaxHelpTopics);
    for (const auto& [context, topic] : help.topics) {
      Check(context == topic.context);
      Check(help.Find(context) == &topic);
      for (const auto& p : topic.paragraphs)
        Check(p.size() <= tarvelle::platform::kMaxResourceLine);
    }
  }
  ResourceSet set;
  if (tarvelle::platform::ParseResources(text, "R.TXT", &set).ok()) {
    for (const auto& [id, b] : set.bitmaps) {
      Check(b.id == id &&
            b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
    }
    for (const auto& [id, d] : set.dialogs) {
      Check(d.id == id);
      for (const auto& c : d.controls) {
        Check(c.class_name == "BUTTON" || c.class_name == "EDIT" || c.class_name == "STATIC" ||
              c.class_name == "LISTBOX" || c.class_name == "COMBOBOX");
      }
    }
  }
  return 0;
}
