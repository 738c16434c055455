// Feeds arbitrary bytes as the software dictionary "TVSOFT.DAT" to the
// store's reader. Checks: the store holds exactly what a plain reading of the
// text in pieces of at most 2,047 bytes gives (CR LF read as LF, Ctrl-Z
// ending the text), with no two entries of a key sharing file name and date
// specification; every entry sits under its own key with an upper-case,
// trimmed file name; a saved store whose texts can be written reads back the
// same (an empty vendor as "(Unknown)"); LookupDesc finds an entry for the
// file name of every entry without dates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/software_dictionary.h"
#include "fuzz_support.h"

namespace {

using tarvelle::dialogs::CDictionaryItem;
using tarvelle::dialogs::CSoftwareDictionary;
using tarvelle::dialogs::DictionaryLine;
using tarvelle::fuzzing::Check;

constexpr char kHelpFile[] = "C:\\T\\TARVELL.HLP";
constexpr char kFile[] = "C:\\T\\TVSOFT.DAT";

struct Entry {
  std::string key, description, file_name, vendor, date_spec;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const CSoftwareDictionary& store) {
  std::vector<Entry> out;
  store.ForEach([&](CDictionaryItem* i) {
    out.push_back({store.Key(i->FileName), i->Description, i->FileName, i->Vendor, i->DateSpec});
  });
  return out;
}

// The pieces of the text as a DOS text-mode read of 2,047 bytes at most
// gives them.
std::vector<std::string> Pieces(std::string_view data) {
  std::string text;
  for (size_t i = 0; i < data.size() && data[i] != '\x1A'; ++i) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    text += data[i];
  }
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    if (end - at > 2047) end = at + 2047;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

void WriteFile(tarvelle::fuzzing::MemoryFilesContext& ctx, std::string_view content) {
  std::unique_ptr<tarvelle::platform::File> f;
  Check(ctx.fs.Open(kFile, tarvelle::platform::OpenOptions::CreateWrite(), &f).ok());
  Check(f->Write(content.data(), content.size()).ok());
  f->Close();
}

bool Writable(const Entry& e) {
  auto clean = [](const std::string& s) {
    return s.find_first_of("\x1A\r\n") == std::string::npos;
  };
  return e.description.find('"') == std::string::npos && e.vendor.find('"') == std::string::npos &&
         e.file_name.find(',') == std::string::npos && e.file_name[0] != ' ' &&
         (e.date_spec.empty() || e.date_spec[0] != ' ') && clean(e.description) &&
         clean(e.file_name) && clean(e.vendor) && clean(e.date_spec) &&
         e.description.size() + e.file_name.size() + e.vendor.size() + e.date_spec.size() < 2000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* ctx = [] {
    auto* c = new tarvelle::fuzzing::MemoryFilesContext("C", true);
    Check(c->fs.MakeDirectory("C:\\T").ok());
    return c;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  WriteFile(*ctx, text);

  CSoftwareDictionary store(&ctx->context.platform(), kHelpFile);
  Check(store.LoadDictionary() == 1);
  std::vector<Entry> got = Entries(store);
  std::vector<CDictionaryItem*> items;
  store.ForEach([&](CDictionaryItem* i) { items.push_back(i); });

  // The plain reading, entry by entry into the same store shape.
  CSoftwareDictionary plain(&ctx->context.platform(), "");
  for (const std::string& piece : Pieces(text)) {
    DictionaryLine d;
    if (tarvelle::dialogs::ParseDictionaryLine(piece, &d)) {
      Check(plain.AddItem(d.file_name.c_str(), d.date_spec.c_str(), d.description.c_str(),
                          d.vendor.c_str()));
    }
  }
  Check(Entries(plain) == got);

  bool writable = true;
  for (size_t i = 0; i < got.size(); ++i) {
    const Entry& e = got[i];
    Check(!e.file_name.empty() && e.file_name.back() != ' ' &&
          store.Normalize(e.file_name) == e.file_name);
    Check(e.description.empty() || e.description.back() != ' ');
    Check(e.key == store.Key(e.file_name));
    // No earlier twin: the entry found for its own name and dates is itself.
    Check(store.FindItem(e.file_name.c_str(), e.date_spec.c_str()) == items[i]);
    if (e.date_spec.empty()) {
      std::string description;
      Check(store.LookupDesc(("X:\\" + e.file_name).c_str(), "1995 01/01 00:00", &description) ==
            1);
    }
    writable = writable && Writable(e);
  }

  if (writable) {
    Check(store.SaveDictionary());
    CSoftwareDictionary again(&ctx->context.platform(), kHelpFile);
    Check(again.LoadDictionary() == 1);
    std::vector<Entry> want = got;
    for (Entry& e : want) {
      if (e.vendor.empty()) e.vendor = tarvelle::dialogs::kUnknownVendor;
    }
    Check(Entries(again) == want);
  }
  return 0;
}
