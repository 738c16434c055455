// A client of the installed library that sees nothing but the umbrella header.
#include <tarvelle/tarvelle.h>

#include <cstdio>
#include <cstring>

int main() {
  CStringDll name;
  name = "EDITOR";
  name += ".EXE";
  if (name.GetLength() != 10 || name.ReverseFind('.') != 6) return 1;

  CBitData bits;
  if (!bits.Init(12, 12, 1, 0)) return 2;
  bits[3] = 1;
  bits <<= 1;
  if (static_cast<LONG>(bits[4]) != 1) return 3;

  CMeterData meter;
  meter.Init("C:\\APPS\\EDITOR.EXE", 0, 0, 3600, 6, 600, 0, 0, 1);
  meter[3000] = 1;
  if (meter.GetUsage(0, 3600) != 600) return 4;

  CMemFile record;
  if (!meter.Save(record)) return 5;
  record.SeekToBegin();
  CMeterData copy;
  if (!copy.Load(record)) return 6;
  char path[260];
  copy.GetPath(path, sizeof path);
  if (std::strcmp(path, "C:\\APPS\\EDITOR.EXE") != 0) return 7;

  // The product database through its exported members.
  CLicenseData db;
  CProduct* product = db.Products.Add("Editor");
  product->Description = "Editor";
  product->FileName = "EDITOR.EXE";
  if (db.FindProduct("C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN", nullptr) != product) return 8;
  if (db.FindProduct("C:\\APPS\\TOR.EXE|2F5A3C00|PC1|_ANN", nullptr) != nullptr) return 9;
  CGroup* group = db.Groups.Add("#Sales");
  group->Name = "Sales";
  group->Members.Add("_ANN");
  CMapStringToGroupInfo groups;
  db.GetGroups(groups);
  CGroup* copied = nullptr;
  if (!groups.Lookup("#Sales", copied) || copied == group || copied->Members.GetCount() != 1) {
    return 10;
  }
  char definition[260];
  CLicenseData::ConvertProductToString(definition, "editor.exe", 0, 0x7FFFFFFF);
  if (std::strcmp(definition, "EDITOR.EXE") != 0) return 11;

  std::puts("client ok");
  return 0;
}
