#include "tools/usage_rows.h"

#include <algorithm>

#include <tarvelle/tarvelle.h>

#include "events/event_log.h"
#include "platform/code_page.h"
#include "platform/library_context.h"
#include "tools/clickhouse_client.h"
#include "tools/usage_report.h"

namespace tarvelle::tools {
namespace {

constexpr int32_t kHour = 3600;

// One TabSeparated row of the fields, ended with a line feed.
class Row {
 public:
  Row& operator<<(const std::string& text) {
    Separate();
    line_ += TsvEscape(text);
    return *this;
  }
  Row& operator<<(int64_t number) {
    Separate();
    line_ += std::to_string(number);
    return *this;
  }
  Row& operator<<(uint64_t number) {
    Separate();
    line_ += std::to_string(number);
    return *this;
  }
  std::string Line() const { return line_ + "\n"; }

 private:
  void Separate() {
    if (!first_) line_ += '\t';
    first_ = false;
  }
  std::string line_;
  bool first_ = true;
};

int CodePage() {
  const platform::Text* t = platform::LibraryContext::Current().platform().text;
  return t ? t->code_page() : 1252;
}

std::string Utf8(std::string_view text, int code_page) {
  return platform::AnsiToUtf8(text, code_page);
}

std::string Utf8(LPCSTR text, int code_page) {
  return Utf8(std::string_view(text ? text : ""), code_page);
}

// The meter's daily usage summary: one row per defined slot with use, from
// start on. A meter without a summary gives its used fine slots instead.
void DayRows(CMeterData& meter, const std::string& prefix, int32_t start, uint64_t version,
             std::vector<std::string>& out) {
  const bool summary = meter.UsageSlot > 0;
  CBitData& slots = summary ? meter.Usage : meter.Fine;
  const int64_t slot = summary ? meter.UsageSlot : meter.FineSlot;
  const int64_t unit = summary ? meter.UsageUnit : meter.FineSlot;
  if (slot <= 0) return;
  const bool mine = slots.Locked == nullptr && slots.Lock() != nullptr;
  for (LONG j = 0; j < slots.Defined; ++j) {
    const int64_t slot_end = static_cast<int64_t>(meter.End) - j * slot;
    if (slot_end - slot < start) break;
    const LONG v = slots[j];
    if (v <= 0) continue;
    out.push_back(prefix +
                  (Row() << slot_end - slot << slot_end << int64_t{v} << unit << version).Line());
  }
  if (mine) slots.Unlock();
}

}  // namespace

TableRows UsageRows(CLicenseData& db, const ExportStamp& stamp, int* users, int* computers,
                    const std::map<std::string, long>& seats) {
  const int code_page = CodePage();
  ReportScope scope;
  scope.seats = seats;
  UsageReport report = BuildUsageReport(db, stamp.now, scope);
  *users = report.users;
  *computers = report.computers;
  TableRows rows;
  for (const char* table :
       {"products", "names", "name_hours", "name_days", "product_hours", "running"}) {
    rows[table];
  }
  const std::string site = TsvEscape(stamp.site) + "\t";
  std::map<std::string, const ProductUsage*> by_key;
  for (const ProductUsage& u : report.products) by_key[u.key] = &u;

  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* p = nullptr;
    db.Products.GetNextAssoc(pos, key, p);
    const std::string product = Utf8(key, code_page);
    const ProductUsage& u = *by_key.at(product);
    const std::string site_product = site + TsvEscape(product) + "\t";
    rows["products"].push_back(site_product + (Row() << u.description << u.vendor << u.owner
                                                     << u.definition << int64_t{u.seats}
                                                     << int64_t{u.unused_days} << stamp.version)
                                                  .Line());
    for (const std::string& running : u.running) {
      rows["running"].push_back(site_product +
                                (Row() << running << int64_t{stamp.now} << stamp.version).Line());
    }
    std::map<std::string, std::string> display, kinds;
    for (const NameUsage& n : u.names) {
      display[n.key] = n.display;
      kinds[n.key] = n.kind;
    }

    POSITION meters = p->Meters.GetStartPosition();
    while (meters != nullptr) {
      CStringDll name_key;
      CMeterData* meter = nullptr;
      p->Meters.GetNextAssoc(meters, name_key, meter);
      const std::string name = Utf8(name_key, code_page);
      const std::string kind = kinds[name];
      const std::string prefix = site_product + TsvEscape(name) + "\t";
      rows["names"].push_back(prefix + (Row() << kind << display[name] << stamp.version).Line());
      const std::string hour_prefix =
          prefix + TsvEscape(kind) + "\t" + TsvEscape(display[name]) + "\t";
      for (int32_t t = report.start; t < report.end; t += kHour) {
        const LONG used = meter->GetRange(t, t + kHour);
        if (used <= 0) continue;
        rows["name_hours"].push_back(
            hour_prefix +
            (Row() << int64_t{t} << int64_t{std::min<LONG>(used, 255)} << stamp.version).Line());
      }
      DayRows(*meter, prefix, report.start, stamp.version, rows["name_days"]);
    }
    for (size_t h = 0; h < u.hourly.size(); ++h) {
      if (u.hourly[h] <= 0) continue;
      rows["product_hours"].push_back(
          site_product + (Row() << int64_t{report.start} + static_cast<int64_t>(h) * kHour
                                << int64_t{u.hourly[h]} << stamp.version)
                             .Line());
    }
  }
  return rows;
}

std::vector<std::string> EventRows(const std::vector<std::string>& records,
                                   const ExportStamp& stamp, int code_page) {
  std::vector<std::string> out;
  std::map<std::string, uint32_t> seen;
  for (const std::string& record : records) {
    runtime::EventLogEntry e;
    if (!runtime::ParseEventRecord(record, &e)) continue;
    // Field 4 is the product: code|time||product|computer|user|rest.
    std::string product;
    size_t field = 0, start = 0;
    for (size_t i = 0; i <= record.size() && field < 4; ++i) {
      if (i == record.size() || record[i] == '|') {
        if (++field == 4) product = record.substr(start, i - start);
        start = i + 1;
      }
    }
    const uint32_t occurrence = seen[record]++;
    out.push_back((Row() << stamp.site << int64_t{e.time} << int64_t{e.code}
                         << Utf8(std::string_view(product), code_page)
                         << Utf8(std::string_view(e.computer), code_page)
                         << Utf8(std::string_view(e.user), code_page)
                         << Utf8(std::string_view(record), code_page) << int64_t{occurrence}
                         << stamp.version)
                      .Line());
  }
  return out;
}

std::string ExportRow(const ExportStamp& stamp, int users, int computers) {
  const int32_t end = UsageReportEnd(stamp.now);
  return (Row() << stamp.site << stamp.version << int64_t{stamp.now} << int64_t{users}
                << int64_t{computers} << int64_t{end} - kMostReportDays * 86400 << int64_t{end})
      .Line();
}

}  // namespace tarvelle::tools
