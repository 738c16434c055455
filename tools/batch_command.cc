#include "tools/batch_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "automation/license_edit.h"
#include "collection/load_save.h"
#include "objects/com.h"
#include "objects/host_services.h"
#include "platform/library_context.h"
#include "tools/line_input.h"
#include "tools/report_command.h"

namespace tarvelle::tools {
namespace {

using namespace platform;

struct BatchOptions {
  std::string file;  // host path; empty: the standard input
};

// A line of input: "Member argument", or "get Member [argument]" and
// "put Member value" for the properties.
struct Call {
  std::string member;
  std::string argument;
  WORD flags = DISPATCH_METHOD;
};

size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// The first word of s from i on, and in *next where the text after it and
// its blanks begins.
std::string Word(const std::string& s, size_t i, size_t* next) {
  size_t end = i;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  *next = SkipBlanks(s, end);
  return s.substr(i, end - i);
}

bool NameIs(const std::string& word, const char* name) {
  if (word.size() != std::char_traits<char>::length(name)) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// False for a line without a call (empty, blanks only, or a "#" comment).
bool ParseCall(const std::string& line, Call* call) {
  size_t i = SkipBlanks(line, 0);
  if (i == line.size() || line[i] == '#') return false;
  size_t next;
  std::string word = Word(line, i, &next);
  if ((NameIs(word, "get") || NameIs(word, "put")) && next < line.size()) {
    call->flags = NameIs(word, "get") ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;
    word = Word(line, next, &next);
  } else {
    call->flags = DISPATCH_METHOD;
  }
  call->member = word;
  call->argument = line.substr(next);
  return true;
}

std::string StatusText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// The reply to a result: its text; nothing for an empty result.
std::string ResultText(VARIANT* result) {
  switch (result->vt) {
    case VT_EMPTY:
      return "";
    case VT_BSTR:
      return std::string(result->bstrVal != nullptr ? result->bstrVal : "",
                         SysStringLen(result->bstrVal));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return result->punkVal != nullptr ? "<object>" : "<no object>";
    default: {
      VARIANT text;
      VariantInit(&text);
      std::string out = "<value>";
      if (SUCCEEDED(VariantChangeType(&text, result, 0, VT_BSTR))) out = ResultText(&text);
      VariantClear(&text);
      return out;
    }
  }
}

// One call through GetIDsOfNames and Invoke, with one string argument, as
// the batch engine makes it. Returns the reply.
std::string Perform(IDispatch* edit, const Call& call) {
  std::string member = call.member;
  OLECHAR* names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = edit->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(hr)) return StatusText(hr);

  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocStringLen(call.argument.data(), static_cast<UINT>(call.argument.size()));
  if (arg.bstrVal == nullptr) return StatusText(E_OUTOFMEMORY);
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  if (call.flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT arg_error = 0;
  hr = edit->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, call.flags, &params, &result, &exception,
                    &arg_error);
  std::string reply = FAILED(hr) ? StatusText(hr) : ResultText(&result);
  // A member that could not do its work says what on standard error; the
  // reply stays the status code the batch engine sees.
  if (FAILED(hr) && exception.bstrDescription != nullptr &&
      SysStringLen(exception.bstrDescription) > 0) {
    std::cerr << "tarvelle: " << call.member << ": "
              << std::string(exception.bstrDescription, SysStringLen(exception.bstrDescription))
              << "\n";
  }
  ClearExcepInfo(&exception);
  VariantClear(&result);
  VariantClear(&arg);
  return reply;
}

// The automation object, made through the library's class object.
class EditObject {
 public:
  EditObject() {
    IClassFactory* factory = nullptr;
    HRESULT hr = DllGetClassObject(runtime::kLicenseEditClsid, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
      hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&edit_));
      factory->Release();
    }
    if (FAILED(hr) || edit_ == nullptr) {
      throw std::runtime_error("the automation object could not be made: " + StatusText(hr));
    }
  }
  EditObject(const EditObject&) = delete;
  EditObject& operator=(const EditObject&) = delete;
  ~EditObject() { edit_->Release(); }

  IDispatch* get() const { return edit_; }

 private:
  IDispatch* edit_ = nullptr;
};

void RunBatch(const BatchOptions& options) {
  std::unique_ptr<LineInput> in;
  Status s = LineInput::Open(options.file, &in);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  MachineProfile profile;
  s = MachineProfile::FromEnvironment(&profile);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  HostServices host(profile);
  LibraryContext context(host.platform());
  ScopedLibraryContext use(&context);

  Status configured;
  const bool no_product_dir = database::ReadConfiguration(&configured).product_dir.empty();
  if (!configured.ok()) throw std::runtime_error(configured.message());
  if (no_product_dir) {
    std::cerr << "tarvelle: TARVELL.INI names no ProductDir; no product is known\n";
  }
  EditObject edit;
  // The object loaded the main database as it was made.
  if (!no_product_dir) CheckDatabaseStatus();
  std::string line;
  for (;;) {
    if (in->interactive()) {
      std::cerr << "> " << std::flush;
    }
    if (!in->ReadLine(&line)) break;
    Call call;
    if (!ParseCall(line, &call)) continue;
    // Each reply is flushed, so that a program at the other end of a pipe
    // can wait for it.
    std::cout << Perform(edit.get(), call) << std::endl;
  }
  if (in->interactive()) std::cerr << "\n";
  if (!in->status().ok()) throw std::runtime_error(in->status().ToString());
}

}  // namespace

void AddBatchCommand(CLI::App& app) {
  auto options = std::make_shared<BatchOptions>();
  CLI::App* batch = app.add_subcommand(
      "batch", "Drive the automation object with one call a line, as the batch engine does");
  batch->add_option("FILE", options->file,
                    "File of calls, one a line (default: the standard input)");
  batch->footer(
      "Each line is a call \"Member argument\", for example\n"
      "  UpdateLicense C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN\n"
      "or \"get Member [argument]\" and \"put Member value\" for the properties CLIENT and\n"
      "LOCALNAME. Each call gets one line of reply: its string result (empty when it has\n"
      "none), or its status code as 0x%08X when it fails. Empty lines and lines that begin\n"
      "with \"#\" are skipped. The database is the main database of the machine profile\n"
      "that TARVELLE_MACHINE names.");
  batch->callback([options] { RunBatch(*options); });
}

}  // namespace tarvelle::tools
