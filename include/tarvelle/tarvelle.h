// The whole exported interface of the library.
//
//   #include <tarvelle/tarvelle.h>
//
//   CMeterData meter;
//   meter.Init("EDITOR.EXE", 0, start, end, 720, 3600, 0, 0, 16);
#ifndef TARVELLE_TARVELLE_H_
#define TARVELLE_TARVELLE_H_

#include <tarvelle/agent_list.h>
#include <tarvelle/bit_data.h>
#include <tarvelle/event_info.h>
#include <tarvelle/exceptions.h>
#include <tarvelle/file.h>
#include <tarvelle/huge_mem_file.h>
#include <tarvelle/license_data.h>
#include <tarvelle/maps.h>
#include <tarvelle/meter_data.h>
#include <tarvelle/string_dll.h>
#include <tarvelle/types.h>

#endif  // TARVELLE_TARVELLE_H_
