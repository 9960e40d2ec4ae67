// The test peer tosser's settings file: the part that every system laid out for it
// shares (its folders under one folder, log, dupes, address and domain). Callers add their
// nodes, routes, netmail and areas.
#pragma once

#include <string>

// "KEY value" lines; paths in double quotes. The folders in/, out/ and tmp/ of `folder`
// are the tosser's inbound, outbound and work folders.
inline std::string PeerTosserHead(const std::string& folder, const std::string& sysop,
                                  const std::string& aka, int logLevel) {
  std::string cfg;
  auto line = [&](const std::string& key, const std::string& value) {
    cfg += key + " " + value + "\n";
  };
  auto path = [&](const char* psz) { return "\"" + folder + "/" + psz + "\""; };
  line("SYSOP", "\"" + sysop + "\"");
  line("LOGFILE", path("crashmail.log"));
  line("LOGLEVEL", std::to_string(logLevel));
  line("DUPEFILE", path("dupes") + " 200");
  line("DUPEMODE", "IGNORE");
  line("DEFAULTZONE", "2");
  line("INBOUND", path("in"));
  line("OUTBOUND", path("out"));
  line("TEMPDIR", path("tmp"));
  line("CREATEPKTDIR", path("tmp"));
  line("PACKETDIR", path("out"));
  line("STATSFILE", path("stats"));
  line("AKA", aka);
  line("DOMAIN", "\"FidoNet\"");
  return cfg;
}
