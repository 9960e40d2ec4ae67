// The web echo list of Export /h: one static HTML5 page in UTF-8, with the traffic of
// each area when ListTraffic is set. The table is complete without script; a few lines
// of inline script add sorting by a click on a column head and a filter field that hides
// the rows without the words typed.
#include <string>

#include "config/cfg_charset.h"
#include "config/cfg_records.h"
#include "frame/fix_export.h"
#include "frame/run_state.h"
#include "requests/exe_traffic.h"
#include "util/uti_addr.h"

namespace {

const char kPageHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"generator\" content=\"Tarvik\">\n"
    "<title>Echo areas of @ADDR@</title>\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 1em 2em; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #999; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }\n"
    "td.num { text-align: right; }\n"
    "th button { font: inherit; font-weight: bold; border: 0; background: none; padding: 0; cursor: pointer; }\n"
    "th[aria-sort=ascending] button::after { content: \" \\25B2\"; }\n"
    "th[aria-sort=descending] button::after { content: \" \\25BC\"; }\n"
    "#filter { margin: 0 0 0.8em; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Echo areas of @ADDR@</h1>\n"
    "<p>Made <time datetime=\"@ISO@\">@TIME@</time>; @COUNT@ areas.</p>\n";

// Sorts by the column whose head is clicked (again: the other way), numbers as numbers;
// the filter keeps the rows that hold every word typed, without regard to case.
const char kPageScript[] =
    "<script>\n"
    "(function () {\n"
    "  var table = document.getElementById('areas'), body = table.tBodies[0];\n"
    "  var rows = Array.prototype.slice.call(body.rows);\n"
    "  var filter = document.createElement('input');\n"
    "  filter.type = 'search'; filter.id = 'filter'; filter.placeholder = 'Filter';\n"
    "  filter.setAttribute('aria-label', 'Show only the areas with these words');\n"
    "  table.parentNode.insertBefore(filter, table);\n"
    "  filter.addEventListener('input', function () {\n"
    "    var words = filter.value.toLowerCase().split(/\\s+/).filter(Boolean);\n"
    "    rows.forEach(function (row) {\n"
    "      var text = row.textContent.toLowerCase();\n"
    "      row.hidden = !words.every(function (w) { return text.indexOf(w) >= 0; });\n"
    "    });\n"
    "  });\n"
    "  var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);\n"
    "  heads.forEach(function (th, col) {\n"
    "    var button = document.createElement('button');\n"
    "    button.type = 'button'; button.textContent = th.textContent;\n"
    "    th.textContent = ''; th.appendChild(button);\n"
    "    button.addEventListener('click', function () {\n"
    "      var dir = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;\n"
    "      heads.forEach(function (h) { h.removeAttribute('aria-sort'); });\n"
    "      th.setAttribute('aria-sort', dir > 0 ? 'ascending' : 'descending');\n"
    "      var numeric = th.classList.contains('num');\n"
    "      rows.sort(function (a, b) {\n"
    "        var x = a.cells[col].textContent, y = b.cells[col].textContent;\n"
    "        return dir * (numeric ? x - y : x.localeCompare(y));\n"
    "      });\n"
    "      rows.forEach(function (row) { body.appendChild(row); });\n"
    "    });\n"
    "  });\n"
    "})();\n"
    "</script>\n"
    "</body>\n"
    "</html>\n";

// The text as HTML character data or attribute value.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

unsigned CountLinks(const AreaRec& area) {
  unsigned count = 0;
  for (const LinkRec* p = area.pLinks; p; p = p->pNext) ++count;
  return count;
}

// The linked addresses, passive ones marked.
std::string LinkList(const AreaRec& area) {
  std::string out;
  for (const LinkRec* p = area.pLinks; p; p = p->pNext) {
    if (!out.empty()) out += ", ";
    out += UtiFormatAddr(p->netAddr);
    if (!(p->flags & fActive)) out += " (passive)";
  }
  return out;
}

// The count of messages and the date of the newest. An area without a count (passthru,
// no base) says so in the date's cell and leaves its count empty, which sorts as none.
std::string TrafficCells(const AreaRec& area) {
  const ExeTraffic& traffic = ExeAreaTraffic(&area);
  std::string count, last;
  switch (traffic.kind) {
    case ExeTraffic::Kind::kCounted:
      count = std::to_string(traffic.numMsgs);
      last = traffic.achNewest;
      break;
    case ExeTraffic::Kind::kPassthru: last = "passthru"; break;
    case ExeTraffic::Kind::kNoBase: last = "no base"; break;
  }
  return "<td class=\"num\">" + count + "</td><td>" + last + "</td>";
}

void AppendRow(std::string& page, const AreaRec& area, bool fTraffic, bool fLinks) {
  page += "<tr><td>" + Escaped(CfgTextToUtf8(area.achTag)) + "</td><td>" +
          std::string(1, area.chGroup) + "</td><td>" + Escaped(CfgTextToUtf8(area.pszDescr)) +
          "</td><td class=\"num\">" + std::to_string(CountLinks(area)) + "</td>";
  if (fTraffic) page += TrafficCells(area);
  if (fLinks) page += "<td>" + LinkList(area) + "</td>";
  page += "</tr>\n";
}

}  // namespace

std::string FixExportHtml(time_t made, bool fLinks) {
  unsigned numAreas = 0;
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) ++numAreas;
  std::string iso = FixIsoTime(made);
  std::string shown = iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";

  std::string page = kPageHead;
  ReplaceAll(page, "@ADDR@", Escaped(UtiFormatAddr(netPrimary)));
  ReplaceAll(page, "@ISO@", iso);
  ReplaceAll(page, "@TIME@", shown);
  ReplaceAll(page, "@COUNT@", std::to_string(numAreas));
  page += "<table id=\"areas\">\n<thead>\n<tr><th>Tag</th><th>Group</th><th>Description</th>"
          "<th class=\"num\">Links</th>";
  bool fTraffic = RunFlagSet(fListTraffic);
  if (fTraffic) page += "<th class=\"num\">Messages</th><th>Last message</th>";
  if (fLinks) page += "<th>Linked nodes</th>";
  page += "</tr>\n</thead>\n<tbody>\n";
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) AppendRow(page, *p, fTraffic, fLinks);
  page += "</tbody>\n</table>\n";
  page += kPageScript;
  return page;
}
