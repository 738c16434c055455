// The product database CLicenseData and its records.
//
// One instance per database: the products that are metered and their meters,
// the user and computer names that agents report, the user groups and the
// global event options. Client modules walk the maps and read the records
// directly.
//
//   CLicenseData db;
//   CProduct* p = db.Products.Add("Text Editor");
//   p->Description = "Text Editor";
//   p->FileName = "EDIT.EXE";
//   CProduct* hit = db.FindProduct("F:\\APPS\\EDIT.EXE|2F5A3C00|ANN|PC1", nullptr);
//
// Where the members are implemented, by folder of the library:
//   database/    the constructor, the records and their maps, GetGroups and
//                PutGroups, FindProduct, ComparePathWithDefinition,
//                ConvertProductToString and ConvertProductFromString
//   events/      Event and GetEventInfo
//   collection/  Load, Refresh and Save, AddRef, Release, GetStatic and
//                FreeStatic, AddInstallGroup
//   dialogs/     Edit, EditGlobal, EditSoftwareDictionary, GetSoftwareItems,
//                LookupDesc and FindKey (the software dictionary is the
//                dialogs' application object's)
//   metering/    CName::CrossRef, with the meters of meter_data.h
#ifndef TARVELLE_LICENSE_DATA_H_
#define TARVELLE_LICENSE_DATA_H_

#include <cstddef>

#include <tarvelle/agent_list.h>
#include <tarvelle/event_info.h>
#include <tarvelle/maps.h>
#include <tarvelle/meter_data.h>
#include <tarvelle/string_dll.h>
#include <tarvelle/types.h>

// A running user of a product (value of CProduct::InUse).
class TARVELLE_EXPORT CUser {
 public:
  CUser() = default;
  CUser(const CUser&) = delete;
  CUser& operator=(const CUser&) = delete;

  LONG Start = 0;      // when the entry was made
  LONG LastSeen = 0;   // the latest report of the user running the product
  CStringDll Program;  // the reported executable, in upper case
};

// A user, computer or installed agent name (value of the name maps).
class TARVELLE_EXPORT CName {
 public:
  CName() = default;
  CName(const CName&) = delete;
  CName& operator=(const CName&) = delete;

  // The other name (the computer of a user agent, the user of a computer
  // agent) from AgentDir\WSAGENT.CRF: that of the first dated line at or
  // after t, else of the last dated line. Stores it in name and returns 1, or
  // empties name and returns 0 when there is none or the file cannot be read.
  BOOL CrossRef(LONG t, CStringDll& name);

  CStringDll DisplayName;  // shown in place of the key
  CStringDll GroupName;    // group under which the agent was installed
  CStringDll AgentDir;     // directory of the agent's files, in local form
};

// A member of a group (value of CGroup::Members); the key carries the member.
class TARVELLE_EXPORT CGroupUser {
 public:
  DWORD Value = 0;  // always 0 when created
};

// A user group (value of CLicenseData::Groups).
class TARVELLE_EXPORT CGroup {
 public:
  CGroup() = default;
  CGroup(const CGroup&) = delete;
  CGroup& operator=(const CGroup&) = delete;

  CStringDll Name;                // group name, without the "#" of the key
  CMapStringToGroupUser Members;  // members by user name
  DWORD Flags = 0;                // bit 0: created by agent installation
};

// A metered product (value of CLicenseData::Products).
class TARVELLE_EXPORT CProduct {
 public:
  // Every field has its initializer; a constructor of its own keeps
  // CProduct() (as make_unique spells it) from zero-filling the record
  // first.
  CProduct() {}
  CProduct(const CProduct&) = delete;
  CProduct& operator=(const CProduct&) = delete;
  // Products come from shared slabs, those made one after another side by
  // side; each is freed on its own.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  // Placement in the caller's memory, as for any class.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  CStringDll Description;           // shown to the administrator; the product's key
  CStringDll Owner;                 // owner text
  CStringDll Vendor;                // vendor text
  CStringDll FileName;              // executable name or path that identifies it
  LONG DateFrom = 0;                // lower bound of the file date; 0 = none
  LONG DateTo = 0x7FFFFFFF;         // upper bound of the file date; 0x7FFFFFFF = none
  DWORD EventMask = 0;              // the product's own event bits
  DWORD EventOverride = 0;          // bit n: EventMask bit n decides for event n
  WORD UnusedDays = 7;              // the product's own not-used period in days
  CMapStringToUserInfo InUse;       // running users by user key
  CMeterData Meter;                 // summary usage meter
  CMapStringToMeterInfo Meters;     // meters per user, computer and "#" group
  CMeterData* WorkMeter = nullptr;  // scratch pointer of agent data collection
};

class CListBox;  // a list box of the dialog model

class TARVELLE_EXPORT CLicenseData {
 public:
  // An empty database with the default options.
  CLicenseData();
  CLicenseData(const CLicenseData&) = delete;
  CLicenseData& operator=(const CLicenseData&) = delete;
  // Destroys every record of the five maps.
  ~CLicenseData();

  // Empties groups, then fills it with a deep copy of Groups.
  void GetGroups(CMapStringToGroupInfo& groups);
  // Empties Groups, then fills it with a deep copy of groups.
  void PutGroups(CMapStringToGroupInfo& groups);

  // 1 when the executable path matches the path definition: the definition,
  // anchored at whole path components, occurs in the path, without regard to
  // case or ":" characters.
  static BOOL ComparePathWithDefinition(LPCSTR path, LPCSTR definition);
  // The first product after after (null: from the start) in map order whose
  // definition matches path and whose date window holds file_time; null when
  // there is none or after is not a product of this database.
  CProduct* FindProduct(LPCSTR path, LONG file_time, LPCSTR user, LPCSTR computer, CProduct* after);
  // The same for a request line "path|hex file time|user|computer".
  CProduct* FindProduct(LPCSTR request, CProduct* after);
  // Writes the product definition string of a file name and date window into
  // out, which holds at least 260 bytes; a longer result is cut to 259
  // characters.
  static void ConvertProductToString(LPSTR out, LPCSTR file_name, LONG date_from, LONG date_to);
  // Splits a product definition string into the file name (into file_name, at
  // least 260 bytes; cut to 259 characters) and the date window.
  static void ConvertProductFromString(LPCSTR text, LPSTR file_name, LONG& date_from,
                                       LONG& date_to);

  // Raises one event of type for product: a record for the suite's batch
  // object when the type is switched on for the product (types over 100
  // always), then the broadcast "Tarvelle License Event" of the raw text
  // (null: handle 0). time 0 means now. A null product gives no record.
  // Delivery fails silently.
  void Event(BYTE type, CProduct* product, LPCSTR text, LONG time);
  // Fills info for code 1003, 1008 or 1009 from text "product|computer|user"
  // and returns 1; for any other code stores only wEventType and returns 0.
  static SHORT GetEventInfo(WORD code, LPCSTR text, EVENTINFO* info);

  // Replaces the content from files: a null or empty path loads the main
  // database (TARVELL.PDT in the product directory, then the agents' data);
  // another path loads a self-contained definition file. Always 1.
  int Load(LPCSTR path);
  // Empties the running-user lists and collects the agents' data again,
  // without reading the definition file. Always 1.
  int Refresh();
  // Writes the database: a null or empty path writes the main database and
  // exports it to every agent installation; another path writes a
  // self-contained definition file. Always 1.
  int Save(LPCSTR path);

  // The registered instance for name (null or "": the main database),
  // created and loaded on first use; its RefCount grows by 1.
  static CLicenseData* AddRef(LPCSTR name);
  // Gives back one reference; the last one destroys the instance.
  void Release();
  // A new, unregistered instance filled from the definition file at path, or
  // null when the file cannot be read. The caller frees it with FreeStatic.
  static CLicenseData* GetStatic(LPCSTR path);
  // Destroys an instance obtained from GetStatic; null, and an instance of
  // the registry (freed by its last Release), are ignored.
  static void FreeStatic(CLicenseData* instance);

  // The product editor: the product list with Add, Modify and Delete, modal
  // and owned by parent. Close saves with Save(Name) and, for the main
  // database after an identification change, loads it again; Cancel
  // (Escape, the close box) saves nothing. While it is open, a second call
  // only gives it the focus.
  void Edit(HWND parent);

  // The global options dialog (event logging, groups), modal and owned by
  // parent. On OK the options and groups are stored and the database saved
  // with Save(Name); on Cancel nothing changes. While it is open, a second
  // call only gives it the focus.
  void EditGlobal(HWND parent);

  // The software dictionary editor, modal and owned by parent; its changes
  // stay in the library's dictionary, which is written when the library
  // shuts down. While it is open, a second call only gives it the focus.
  void EditSoftwareDictionary(HWND parent);
  // Lets the administrator pick up to count entries of the software
  // dictionary, leaving out those whose description is the text of an entry
  // of exclude (null: none). Writes into result, which must hold the whole
  // text, the picked entries' product strings joined by "|", one per
  // description (without regard to case); empty on Cancel, and when the
  // selector is already open (it then gets the focus).
  void GetSoftwareItems(HWND parent, CListBox* exclude, int count, LPSTR result);
  // The description of the first dictionary entry that matches the
  // executable path and its file time ("YYYY MM/DD hh:mm"), copied into
  // description, which must hold the longest description. Returns 1 when one
  // matches, 0 when none does, -1 when the dictionary cannot be loaded.
  static int LookupDesc(LPCSTR path, LPCSTR file_time, LPSTR description);
  // The same for the entry with exactly this file name and date
  // specification (without regard to case).
  static int FindKey(LPCSTR file_name, LPCSTR date_spec, LPSTR description);

  // Registers an agent installation location and its group; 1 when the
  // location was new, 0 when it was known. The entry's installation
  // directory is replaced with its local form.
  int AddInstallGroup(GETNAMEHDR* entry);

  CMapStringToProduct Products;        // products by Description
  CMapStringToNameInfo InstallNames;   // names registered by agent installation
  CMapStringToGroupInfo Groups;        // groups by "#" and name
  CMapStringToNameInfo UserNames;      // users that agents report
  CMapStringToNameInfo ComputerNames;  // computers that agents report
  CStringDll Name;                     // registry name: empty for the main database
  CStringDll ProductDir;               // the product directory
  CStringDll ClientNetworkName;        // the client network name
  DWORD EventMask = 0x0008;            // bit n enables event kind n
  WORD UnusedDays = 7;                 // days without use before the not-used event
  WORD ReloadNeeded = 0;               // set when a product's identification changed
  LONG LoadTime = 0;                   // time of the last Load
  LONG RefreshTime = 0;                // time of the last Load or Refresh
  SHORT RefCount = 0;                  // outstanding registry references
  CLicenseData* Next = nullptr;        // next instance of the registry
  HWND* ProductEditor = nullptr;       // guards of the open dialogs
  HWND* GlobalEditor = nullptr;
  HWND* DictionaryEditor = nullptr;
  HWND* ItemSelector = nullptr;
};

#endif  // TARVELLE_LICENSE_DATA_H_
