#include "events/event.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "events/event_strings.h"
#include "objects/com.h"
#include "objects/modules.h"
#include "platform/library_context.h"
#include "resources/resource_ids.h"

namespace tarvelle::runtime {
namespace {

using platform::BSTR;
using platform::CLSID;
using platform::DISPID;
using platform::DISPPARAMS;
using platform::EXCEPINFO;
using platform::GUID;
using platform::HMODULE;
using platform::HRESULT;
using platform::IDispatch;
using platform::IID;
using platform::IUnknown;
using platform::VARIANTARG;

// The field at the front of text: up to the first "|" or the end.
std::string_view Field(std::string_view text) { return text.substr(0, text.find('|')); }

// Drops the front field: the text after its first "|", or the text itself.
std::string_view Drop(std::string_view text) {
  size_t bar = text.find('|');
  return bar == std::string_view::npos ? text : text.substr(bar + 1);
}

// The object libraries as loaded for one delivery: three module handles, the
// exports taken from them, and the result of the initialisation.
struct OleLibraries {
  HMODULE compobj = nullptr;
  HMODULE ole2 = nullptr;
  HMODULE ole2disp = nullptr;
  HRESULT result = -1;  // of the initialisation; -1 when it was not called
  platform::CoCreateInstanceFn co_create_instance = nullptr;
  platform::CLSIDFromProgIDFn clsid_from_prog_id = nullptr;
  const IID* iid_iunknown = nullptr;
  const GUID* guid_null = nullptr;
  platform::OleInitializeFn ole_initialize = nullptr;
  platform::OleUninitializeFn ole_uninitialize = nullptr;
  platform::SysAllocStringFn sys_alloc_string = nullptr;
  platform::SysFreeStringFn sys_free_string = nullptr;
  const IID* iid_idispatch = nullptr;
};

template <class T>
void Resolve(platform::Modules* modules, HMODULE module, const char* name, T* out) {
  *out = reinterpret_cast<T>(modules->GetProcAddress(module, name));
}

void LoadOle(platform::Modules* modules, OleLibraries* ole) {
  UINT old_mode = modules->SetErrorMode(platform::SEM_NOOPENFILEERRORBOX);
  ole->compobj = modules->LoadLibrary("COMPOBJ.DLL");
  if (ole->compobj == nullptr) {
    modules->SetErrorMode(old_mode);
    return;
  }
  ole->ole2 = modules->LoadLibrary("OLE2.DLL");
  if (ole->ole2 == nullptr) {
    modules->SetErrorMode(old_mode);
    modules->FreeLibrary(ole->compobj);
    ole->compobj = nullptr;
    return;
  }
  ole->ole2disp = modules->LoadLibrary("OLE2DISP.DLL");
  modules->SetErrorMode(old_mode);
  if (ole->ole2disp == nullptr) {
    modules->FreeLibrary(ole->compobj);
    modules->FreeLibrary(ole->ole2);
    ole->compobj = ole->ole2 = nullptr;
    return;
  }
  Resolve(modules, ole->compobj, "COCREATEINSTANCE", &ole->co_create_instance);
  Resolve(modules, ole->compobj, "CLSIDFROMPROGID", &ole->clsid_from_prog_id);
  Resolve(modules, ole->compobj, "_IID_IUNKNOWN", &ole->iid_iunknown);
  Resolve(modules, ole->compobj, "_GUID_NULL", &ole->guid_null);
  Resolve(modules, ole->ole2, "OLEINITIALIZE", &ole->ole_initialize);
  Resolve(modules, ole->ole2, "OLEUNINITIALIZE", &ole->ole_uninitialize);
  Resolve(modules, ole->ole2disp, "SYSALLOCSTRING", &ole->sys_alloc_string);
  Resolve(modules, ole->ole2disp, "SYSFREESTRING", &ole->sys_free_string);
  Resolve(modules, ole->ole2disp, "_IID_IDISPATCH", &ole->iid_idispatch);
  // A module without one of the exports cannot be used: calling through a
  // missing entry would crash.
  if (ole->co_create_instance == nullptr || ole->clsid_from_prog_id == nullptr ||
      ole->iid_iunknown == nullptr || ole->guid_null == nullptr || ole->ole_initialize == nullptr ||
      ole->ole_uninitialize == nullptr || ole->sys_alloc_string == nullptr ||
      ole->sys_free_string == nullptr || ole->iid_idispatch == nullptr) {
    return;
  }
  ole->result = ole->ole_initialize(nullptr);
}

void UnloadOle(platform::Modules* modules, OleLibraries* ole) {
  if (ole->compobj == nullptr || ole->ole2 == nullptr || ole->ole2disp == nullptr) return;
  // Only a successful initialisation is undone, so that one made by the
  // process itself is not taken away.
  if (platform::SUCCEEDED(ole->result)) ole->ole_uninitialize();
  modules->FreeLibrary(ole->compobj);
  modules->FreeLibrary(ole->ole2);
  // The floating-point emulator stays loaded while the automation library
  // goes.
  HMODULE win87em = modules->LoadLibrary("WIN87EM.DLL");
  modules->FreeLibrary(ole->ole2disp);
  if (win87em != nullptr) modules->FreeLibrary(win87em);
  *ole = OleLibraries();
}

void FreeException(const OleLibraries& ole, EXCEPINFO* e) {
  ole.sys_free_string(e->bstrSource);
  ole.sys_free_string(e->bstrDescription);
  ole.sys_free_string(e->bstrHelpFile);
}

// Creates the batch object and calls its "Event" member with record.
// Returns what the member returned, or S_FALSE when it was not reached.
platform::HRESULT CallBatchObject(const OleLibraries& ole, const char* record) {
  CLSID clsid;
  if (platform::FAILED(ole.clsid_from_prog_id(kBatchProgID, &clsid))) return platform::S_FALSE;
  IUnknown* unknown = nullptr;
  if (platform::FAILED(ole.co_create_instance(
          clsid, nullptr, platform::CLSCTX_INPROC_SERVER | platform::CLSCTX_LOCAL_SERVER,
          *ole.iid_iunknown, reinterpret_cast<void**>(&unknown))) ||
      unknown == nullptr) {
    return platform::S_FALSE;
  }
  IDispatch* dispatch = nullptr;
  if (platform::FAILED(
          unknown->QueryInterface(*ole.iid_idispatch, reinterpret_cast<void**>(&dispatch))) ||
      dispatch == nullptr) {
    unknown->Release();
    return platform::S_FALSE;
  }
  unknown->Release();
  char member[sizeof kBatchEventMember];
  std::memcpy(member, kBatchEventMember, sizeof member);
  platform::OLECHAR* names[] = {member};
  DISPID id = platform::DISPID_UNKNOWN;
  platform::HRESULT hr = platform::S_FALSE;
  if (platform::SUCCEEDED(dispatch->GetIDsOfNames(*ole.guid_null, names, 1,
                                                  platform::LOCALE_SYSTEM_DEFAULT, &id))) {
    BSTR argument = ole.sys_alloc_string(record);
    if (argument != nullptr) {
      VARIANTARG arg;
      std::memset(&arg, 0, sizeof arg);
      arg.vt = platform::VT_BSTR;
      arg.bstrVal = argument;
      DISPPARAMS params = {&arg, nullptr, 1, 0};
      EXCEPINFO exception;
      std::memset(&exception, 0, sizeof exception);
      UINT arg_error = 0;
      hr = dispatch->Invoke(id, *ole.guid_null, platform::LOCALE_SYSTEM_DEFAULT,
                            platform::DISPATCH_METHOD, &params, nullptr, &exception, &arg_error);
      FreeException(ole, &exception);
      ole.sys_free_string(argument);
    }
  }
  dispatch->Release();
  return hr;
}

}  // namespace

EventFields SplitEventText(const char* text) {
  std::string_view t = text != nullptr ? text : "";
  t = Drop(Drop(t));
  EventFields f;
  f.computer = std::string(Field(t));
  t = Drop(t);
  f.user = std::string(Field(t));
  size_t bar = t.find('|');
  if (bar != std::string_view::npos) f.rest = std::string(t.substr(bar + 1));
  return f;
}

LeadingFields SplitLeadingFields(const char* text) {
  std::string_view t = text != nullptr ? text : "";
  LeadingFields f;
  f.first = std::string(Field(t));
  t = Drop(t);
  f.second = std::string(Field(t));
  t = Drop(t);
  f.third = std::string(Field(t));
  return f;
}

bool EventSwitchedOn(DWORD global_mask, const CProduct& product, BYTE type) {
  if (type > kLastSwitchedType) return true;
  if (type >= 32) return false;
  DWORD effective =
      (product.EventMask & product.EventOverride) | (global_mask & ~product.EventOverride);
  return ((effective >> type) & 1u) != 0;
}

std::string RecordName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '|' || u < 0x20 || u == 0x7F) c = '_';
  }
  return out;
}

size_t FormatEventRecord(BYTE type, LONG time, std::string_view description, std::string_view owner,
                         std::string_view computer, std::string_view user, std::string_view rest,
                         char* out, size_t size) {
  std::string d(description), o(owner), c(computer), u(user), r(rest);
  unsigned code = static_cast<unsigned>(type) + 1000;
  unsigned long t = static_cast<DWORD>(time);
  int n = o.empty() ? std::snprintf(out, size, "%05u|%lX||%s|%s|%s|%s", code, t, d.c_str(),
                                    c.c_str(), u.c_str(), r.c_str())
                    : std::snprintf(out, size, "%05u|%lX||%s(%s)|%s|%s|%s", code, t, d.c_str(),
                                    o.c_str(), c.c_str(), u.c_str(), r.c_str());
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

platform::HRESULT DeliverEventRecord(const platform::Platform& platform, const char* record) {
  if (platform.modules == nullptr) return platform::S_FALSE;
  OleLibraries ole;
  LoadOle(platform.modules, &ole);
  platform::HRESULT hr = platform::S_FALSE;
  if (ole.compobj != nullptr && platform::SUCCEEDED(ole.result)) hr = CallBatchObject(ole, record);
  UnloadOle(platform.modules, &ole);
  return hr;
}

void BroadcastEvent(const platform::Platform& platform, BYTE type, const char* text) {
  if (platform.messages == nullptr) return;
  UINT msg = platform.messages->RegisterWindowMessage(kEventMessageName);
  if (msg == 0) return;
  platform::HGLOBAL block = 0;
  if (text != nullptr && platform.global_blocks != nullptr) {
    size_t size = std::strlen(text) + 1;
    block = platform.global_blocks->Alloc(platform::GMEM_MOVEABLE | platform::GMEM_DDESHARE, size);
    if (block != 0) {
      std::memcpy(platform.global_blocks->Lock(block), text, size);
      platform.global_blocks->Unlock(block);
    }
  }
  platform.messages->Broadcast(msg, static_cast<platform::WPARAM>(type) + 1000,
                               static_cast<platform::LPARAM>(block));
  if (block != 0) platform.global_blocks->Free(block);
}

}  // namespace tarvelle::runtime

namespace {

// Copies a field into a fixed field of width bytes, filling up with zero
// bytes; a field of width or more characters fills it without a terminator.
void CopyFixed(const std::string& field, char* out, size_t width) {
  size_t n = field.size() < width ? field.size() : width;
  std::memcpy(out, field.data(), n);
  std::memset(out + n, 0, width - n);
}

// Formats a resource text with one argument in place of its "%s" ("%%" is a
// percent sign) into out, cut to size - 1 characters.
void FormatResource(const char* format, const std::string& argument, char* out, size_t size) {
  std::string text;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      text += argument;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

namespace tarvelle::runtime {

platform::Status RaiseEvent(CLicenseData& db, BYTE type, CProduct* product, LPCSTR text,
                            LONG time) {
  const platform::Platform& platform = platform::LibraryContext::Current().platform();
  HRESULT delivered = platform::S_OK;
  if (time == 0 && platform.clock != nullptr) time = platform.clock->Now();
  if (product != nullptr && EventSwitchedOn(db.EventMask, *product, type)) {
    EventFields f = SplitEventText(text);
    CName* name = nullptr;
    if (db.ComputerNames.Lookup(f.computer.c_str(), name)) {
      f.computer = static_cast<LPCSTR>(name->DisplayName);
    }
    name = nullptr;
    if (db.UserNames.Lookup(f.user.c_str(), name)) {
      f.user = static_cast<LPCSTR>(name->DisplayName);
    }
    char record[kEventRecordSize];
    FormatEventRecord(type, time, RecordName(static_cast<LPCSTR>(product->Description)),
                      RecordName(static_cast<LPCSTR>(product->Owner)), RecordName(f.computer),
                      RecordName(f.user), f.rest, record, sizeof record);
    delivered = DeliverEventRecord(platform, record);
  }
  BroadcastEvent(platform, type, text);
  if (platform::SUCCEEDED(delivered)) return platform::Status::OK();
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(delivered));
  return platform::Status::IOError(std::string("the batch object refused the event record (") +
                                   code + ")");
}

}  // namespace tarvelle::runtime

void CLicenseData::Event(BYTE type, CProduct* product, LPCSTR text, LONG time) {
  tarvelle::runtime::RaiseEvent(*this, type, product, text, time);
}

SHORT CLicenseData::GetEventInfo(WORD code, LPCSTR text, EVENTINFO* info) {
  using namespace tarvelle::runtime;
  if (info == nullptr) return 0;
  info->wEventType = code;
  BYTE severity;
  UINT category, description;
  switch (code) {
    case 1003:
      severity = 2;
      category = tarvelle::resources::kCategoryUsage;
      description = tarvelle::resources::kUsageUnderflow;
      break;
    case 1008:
      severity = 3;
      category = tarvelle::resources::kCategoryExecution;
      description = tarvelle::resources::kAppStarted;
      break;
    case 1009:
      severity = 3;
      category = tarvelle::resources::kCategoryExecution;
      description = tarvelle::resources::kAppClosed;
      break;
    default:
      return 0;
  }
  LeadingFields f = SplitLeadingFields(text);
  info->bSeverity = severity;
  // The texts are zero-filled to their width, so that no stale bytes reach
  // the programs that read the structure.
  std::memset(info->szSource, 0, sizeof info->szSource);
  std::memset(info->szCategory, 0, sizeof info->szCategory);
  std::memset(info->szDescription, 0, sizeof info->szDescription);
  LoadEventString(tarvelle::resources::kEventSource, info->szSource, sizeof info->szSource);
  LoadEventString(category, info->szCategory, sizeof info->szCategory);
  CopyFixed(f.second, info->szComputerName, sizeof info->szComputerName);
  CopyFixed(f.third, info->szUserName, sizeof info->szUserName);
  char format[256];
  LoadEventString(description, format, sizeof format);
  FormatResource(format, f.first, info->szDescription, sizeof info->szDescription);
  return 1;
}
