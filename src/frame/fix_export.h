// Export: the configuration as data for other programs (a JSON document) or as a page
// for the web (the echo list), written to standard output. It reads what a run reads
// and changes nothing; 8-bit text (descriptions, names) is converted to UTF-8 from the
// TextCharset. Passwords of nodes and uplinks are never written.
#pragma once

#include <ctime>
#include <string>

// Sets standard output aside for the document before anything is printed: the progress
// lines of the run go to standard error instead. A failure ends the run with 255.
void FixSetAsideExportOutput();

// Export [/h [/l]]: the JSON document, or with /h the web page (with /l, the addresses
// linked to each area too), on the standard output set aside. A failed write ends the
// run with 255.
void FixExport(int argc, char** argv);

// The JSON document of the addresses, areas (with ListTraffic, each with its traffic),
// nodes, uplinks and queue entries, made at the moment given.
std::string FixExportJson(time_t made);

// The web page of the areas: the primary address and the moment it was made, and one
// table row per area; with ListTraffic each row gives the area's traffic (exe_traffic.h),
// with fLinks it names the linked addresses.
std::string FixExportHtml(time_t made, bool fLinks);

// "2027-01-03T07:37:42Z": the moment in UTC, ISO 8601, as the link history writes it.
std::string FixIsoTime(time_t t);
