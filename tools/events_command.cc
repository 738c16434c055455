#include "tools/events_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/event_log.h"
#include "platform/code_page.h"
#include "platform/library_context.h"
#include "tools/interrupt.h"

namespace tarvelle::tools {
namespace {

struct EventsOptions {
  std::string log;  // host path; empty: the machine profile's
  bool json = false;
  bool follow = false;
  int interval_ms = 500;
};

// A column of the table: its title, width and the text of an entry.
struct Column {
  const char* title;
  size_t max_width;
  std::string (*text)(const runtime::EventLogEntry&);
};

std::string TimeText(DWORD time) {
  platform::LocalTime lt;
  platform::Clock* clock = platform::LibraryContext::Current().platform().clock;
  if (clock == nullptr || !clock->ToLocal(static_cast<int32_t>(time), &lt)) return "?";
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", lt.year + 1900, lt.month + 1,
                lt.day, lt.hour, lt.minute, lt.second);
  return buf;
}

const Column kColumns[] = {
    {"Time", 19, [](const runtime::EventLogEntry& e) { return TimeText(e.time); }},
    {"Sev", 3,
     [](const runtime::EventLogEntry& e) {
       return e.described ? std::to_string(e.severity) : std::string("-");
     }},
    {"Source", 16, [](const runtime::EventLogEntry& e) { return e.source; }},
    {"Category", 16, [](const runtime::EventLogEntry& e) { return e.category; }},
    {"Description", 48, [](const runtime::EventLogEntry& e) { return e.description; }},
    {"Computer", 20, [](const runtime::EventLogEntry& e) { return e.computer; }},
    {"User", 20, [](const runtime::EventLogEntry& e) { return e.user; }},
};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

int CodePage() {
  const platform::MachineProfile* p = platform::LibraryContext::Current().platform().profile;
  return p != nullptr ? p->code_page : 1252;
}

// A text for the terminal: control bytes, which an agent may have put into a
// record, shown as "?", and the code page's text as UTF-8.
std::string Shown(std::string text, size_t width) {
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  if (width > 0 && text.size() > width) text = text.substr(0, width - 1) + "~";
  return platform::AnsiToUtf8(text, CodePage());
}

class TablePrinter {
 public:
  explicit TablePrinter(std::ostream& out) : out_(out) {}

  // Widths fit the first entries; later ones are cut to them.
  void Print(const std::vector<runtime::EventLogEntry>& entries) {
    if (!header_done_) {
      for (size_t c = 0; c < kColumnCount; ++c) {
        widths_[c] = std::string(kColumns[c].title).size();
        for (const auto& e : entries) {
          widths_[c] =
              std::max(widths_[c], std::min(kColumns[c].text(e).size(), kColumns[c].max_width));
        }
      }
      std::vector<std::string> titles;
      for (const Column& c : kColumns) titles.push_back(c.title);
      Row(titles, false);
      header_done_ = true;
    }
    for (const auto& e : entries) {
      std::vector<std::string> cells;
      for (const Column& c : kColumns) cells.push_back(c.text(e));
      Row(cells, true);
    }
    out_.flush();
  }

 private:
  void Row(const std::vector<std::string>& cells, bool cut) {
    std::string line;
    for (size_t c = 0; c < kColumnCount; ++c) {
      bool last = c + 1 == kColumnCount;
      std::string text = cells[c];
      size_t width = widths_[c];
      if (cut && text.size() > width) text = text.substr(0, width - 1) + "~";
      size_t pad = last || text.size() >= width ? 0 : width - text.size();
      line += Shown(text, 0);
      if (!last) line += std::string(pad + 2, ' ');
    }
    out_ << line << "\n";
  }

  std::ostream& out_;
  bool header_done_ = false;
  size_t widths_[kColumnCount] = {};
};

void PrintJson(const std::vector<runtime::EventLogEntry>& entries, std::ostream& out) {
  int cp = CodePage();
  for (const auto& e : entries) {
    nlohmann::json j = {
        {"code", e.code},
        {"time", e.time},
        {"local_time", TimeText(e.time)},
        {"described", e.described},
        {"severity", e.severity},
        {"source", platform::AnsiToUtf8(e.source, cp)},
        {"category", platform::AnsiToUtf8(e.category, cp)},
        {"description", platform::AnsiToUtf8(e.description, cp)},
        {"computer", platform::AnsiToUtf8(e.computer, cp)},
        {"user", platform::AnsiToUtf8(e.user, cp)},
        {"rest", platform::AnsiToUtf8(e.rest, cp)},
        {"record", platform::AnsiToUtf8(e.record, cp)},
    };
    out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  out.flush();
}

void RunEvents(const EventsOptions& options) {
  std::string path = options.log;
  if (path.empty()) {
    const platform::MachineProfile* p = platform::LibraryContext::Current().platform().profile;
    if (p != nullptr) path = p->event_log;
  }
  if (path.empty()) {
    throw std::runtime_error("the machine profile names no event log ([Objects] EventLog)");
  }
  runtime::EventLogFollower log(path);
  TablePrinter table(std::cout);
  auto show = [&](const std::vector<runtime::EventLogEntry>& entries) {
    if (options.json) {
      PrintJson(entries, std::cout);
    } else {
      table.Print(entries);
    }
  };

  std::vector<runtime::EventLogEntry> entries;
  size_t bad = 0;
  platform::Status s = log.Follow(&entries, &bad, size_t{1} << 30);
  if (!s.ok()) throw std::runtime_error(s.ToString());
  if (!options.follow) {
    std::string last = log.reader().Unfinished();
    if (!last.empty()) bad += runtime::ParseEventRecords({last}, &entries);
  }
  show(entries);
  if (!options.follow) {
    if (!log.reader().found()) std::cerr << "tarvelle: no events logged yet (" << path << ")\n";
    if (bad + log.reader().skipped_lines() > 0) {
      std::cerr << "tarvelle: lines of the log that are not event records: "
                << bad + log.reader().skipped_lines() << "\n";
    }
    return;
  }
  platform::InterruptWatch watch;
  while (!watch.Wait(options.interval_ms)) {
    entries.clear();
    s = log.Follow(&entries);
    if (!s.ok()) throw std::runtime_error(s.ToString());
    if (!entries.empty()) show(entries);
  }
}

}  // namespace

void AddEventsCommand(CLI::App& app) {
  auto options = std::make_shared<EventsOptions>();
  CLI::App* events = app.add_subcommand(
      "events", "Show the event log: application starts, closes and unused products");
  events->add_option(
      "--log", options->log,
      "Host path of the event log (default: [Objects] EventLog of the machine profile)");
  events->add_flag("--json", options->json, "One JSON object per event and line, for scripts");
  events->add_flag("-f,--follow", options->follow,
                   "Keep showing events as they are logged, until interrupted");
  events->add_option("--interval", options->interval_ms, "Milliseconds between looks at the log")
      ->check(CLI::Range(50, 10000));
  events->callback([options] { RunEvents(*options); });
}

}  // namespace tarvelle::tools
