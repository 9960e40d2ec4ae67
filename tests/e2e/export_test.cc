// Export end to end: the JSON document parsed back with the tests' JSON library and
// compared with the configuration it came from (CP866 text as UTF-8, no password
// anywhere), and the web page's rows as the SysOp's page holds them, with and without
// the link addresses. Neither form changes a configuration file. With ListTraffic both
// forms give each area's traffic as the lists read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

using nlohmann::json;

// CP866 bytes of "Привет" and "Иван", and the same in UTF-8.
const char kHelloCp866[] = "\x8F\xE0\xA8\xA2\xA5\xE2";
// Two bytes a letter here against one in CP866: the six bytes of the first word become twelve. An
// export that passed the bytes through unconverted would fail the comparison.
const char kHelloUtf8[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const char kIvanCp866[] = "\x88\xA2\xA0\xAD";
const char kIvanUtf8[] = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";

// The first three stand in Node lines of OwnLines, the last in pw.lst. A password added to either
// place has to be added here too, or the search for leaked passwords passes it by.
const char* const kPasswords[] = {"apple", "UpSecret", "ProgPass", "ListSecret"};

// Descriptions never hold a double quote (the configuration reader makes it a single one).
const char kEscDescr[] = "Tags <b> & 'quotes'";

// Ignoring case matters for the password search: a password put out in capitals would be a leak as
// well.
bool ContainsNoCase(const std::string& text, const std::string& part) {
  return Contains(Lower(text), Lower(part));
}

// Node 2:5020/60 is a link of RU.CHAT here but not in kSquishLines, which makes it the passive
// link of the expected results. The names and descriptions go in as raw CP866 bytes, which
// TextCharset declares. The system is needed for the full path of the password list.
std::string OwnLines(const FidoSystem& sys) {
  return std::string("TextCharset CP866\n"
                     "ForwardRequestTimeout 14\n"
                     "PasswordList ") + sys.File("pw.lst") + "\n"
         "Node 2:5020/1 apple AB +O3 +R2 +K \"" + kIvanCp866 + "\"\n"
         "Node 2:5020/50 UpSecret\n"
         "Node 2:5020/60 ProgPass B +M +E7\n"
         "UpLink 2:5020/50 +* AreaFix ECHO.* FIDO.*\n"
         "UpLink 2:5020/60 @/bin/true PROG.*\n"
         "EchoArea RU.CHAT A \"" + kHelloCp866 + "\" 2:5020/60\n"
         "EchoArea DEMO.ESC B \"" + kEscDescr + "\" +R\n";
}

// Links named here are the active ones. The flag -$ gives RU.CHAT a Squish base and -0 makes
// DEMO.ESC passthru; the Pack line is where the packer of node 2:5020/1 comes from.
const char kSquishLines[] =
    "EchoArea RU.CHAT /fido/ruchat -$ 2:5020/1\n"
    "EchoArea DEMO.ESC /fido/esc -0 2:5020/1 2:5020/50\n"
    "Pack ZIP 2:5020/1\n";

// Made in 2026 local standard time (the run's TZ is UTC), expiring long after any run.
const char kQueue[] =
    "ECHO.NEW freq 2026-12-01@10:00:00 2099-01-01@10:00:00 2:5020/50 1 60\n"
    "OLD.GONE kill 2026-12-02@11:30:00 2099-02-01@11:30:00 2:5020/50\n";

class ExportRun : public ::testing::Test {
 protected:
  // Replaces the own file that FidoSystem wrote with its standard text plus OwnLines, which can be
  // built only once sys_ exists, as it holds paths inside the system. pw.lst has a password for
  // 2:5020/7, a node that no Node line defines.
  void SetUp() override {
    sys_.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_.Root()) + OwnLines(sys_));
    sys_.Dir().Write("squish.cfg", kSquishLines);
    sys_.Dir().Write("pw.lst", "2:5020/7 ListSecret\n");
    sys_.Dir().Write("tarvik.que", kQueue);
  }

  RunResult Export(std::vector<std::string> options) {
    // With TZ set to UTC the local times in the queue file equal the UTC times of the document:
    // 10:00:00 comes out as 10:00:00Z whatever zone the tests run in.
    return RunTarvikIn(sys_.Root(), Appended({"export"}, options), {{"TZ", "UTC"}});
  }

  FidoSystem sys_;
};

struct LinkWant {
  const char* pszAddr;
  // True for a link in the Squish file, false for one that stands in the own file alone.
  bool fActive;
};

struct AreaWant {
  const char* pszTag;
  const char* pszGroup;
  const char* pszDescr;
  const char* pszPath;
  const char* pszSqshFlags;
  // Also decides which base type the test expects, see the comparison with "base".
  bool fPassthru;
  bool fRescan;
  std::vector<LinkWant> links;
};

TEST_F(ExportRun, JsonHoldsTheConfigurationAndNoPassword) {
  std::string ownBefore = sys_.Dir().Read("Tarvik.CFG");
  RunResult run = Export({});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Progress lines go to standard error: standard output is the document alone.
  EXPECT_TRUE(Contains(run.err, "Scanning file: ")) << run.err;
  // The last argument turns exceptions off: bad JSON gives a discarded value, so the next check
  // can fail with the output shown.
  json doc = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << run.out;

  EXPECT_EQ(doc["addresses"], json::array({"2:5020/9999"}));
  const AreaWant areas[] = {
      {"RU.CHAT", "A", kHelloUtf8, "/fido/ruchat", "-$", false, false,
       {{"2:5020/1", true}, {"2:5020/60", false}}},
      {"DEMO.ESC", "B", kEscDescr, "/fido/esc", "-0", true, true,
       {{"2:5020/1", true}, {"2:5020/50", true}}},
  };
  // An assertion, not an expectation, because the loop indexes the array by the position in the
  // table.
  ASSERT_EQ(doc["areas"].size(), std::size(areas));
  for (size_t i = 0; i < std::size(areas); ++i) {
    const AreaWant& want = areas[i];
    const json& got = doc["areas"][i];
    EXPECT_EQ(got["tag"], want.pszTag);
    EXPECT_EQ(got["group"], want.pszGroup) << want.pszTag;
    EXPECT_EQ(got["description"], want.pszDescr) << want.pszTag;
    EXPECT_EQ(got["path"], want.pszPath) << want.pszTag;
    // Holds for these two areas: RU.CHAT has -$, DEMO.ESC has -0 without it. An area with a *.MSG
    // folder that is not passthru would need a field of its own in AreaWant.
    EXPECT_EQ(got["base"], want.fPassthru ? "msg" : "squish") << want.pszTag;
    EXPECT_EQ(got["passthru"], want.fPassthru) << want.pszTag;
    EXPECT_EQ(got["squish_flags"], want.pszSqshFlags) << want.pszTag;
    EXPECT_EQ(got["own_flags"]["rescan"], want.fRescan) << want.pszTag;
    // Without ListTraffic the two traffic keys are left out altogether, not set to null.
    EXPECT_FALSE(got.contains("messages") || got.contains("last_message")) << want.pszTag;
    ASSERT_EQ(got["links"].size(), want.links.size()) << want.pszTag;
    for (size_t k = 0; k < want.links.size(); ++k) {
      EXPECT_EQ(got["links"][k]["address"], want.links[k].pszAddr) << want.pszTag;
      EXPECT_EQ(got["links"][k]["active"], want.links[k].fActive) << want.pszTag;
    }
  }

  const json& nodes = doc["nodes"];
  // Three Node lines give three nodes; the entry for 2:5020/7 in the password list makes none.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]["address"], "2:5020/1");
  EXPECT_EQ(nodes[0]["name"], kIvanUtf8);
  EXPECT_EQ(nodes[0]["groups"], "AB");
  // From the node's flags +O3 +R2 +K: K gives kill_sent, O gives forward_requests and the 3 below,
  // R the limit of 2 rescans. Nothing sets hold.
  EXPECT_EQ(nodes[0]["flags"]["kill_sent"], true);
  EXPECT_EQ(nodes[0]["flags"]["forward_requests"], true);
  EXPECT_EQ(nodes[0]["flags"]["hold"], false);
  // Compared as a whole object, so an additional limit in the export fails here until it is
  // listed.
  EXPECT_EQ(nodes[0]["limits"], json({{"forwarded_requests", 3}, {"rescans", 2}, {"links", 0}}));
  // The rights to act for others (M) and the link limit (E<n>), set and not set.
  struct {
    // One row for each node, in the order of the Node lines. Only 2:5020/60 has +M +E7, which
    // gives true, true and 7.
    bool fActForOthers, fLinkLimit;
    int maxLinks;
  } const kRights[] = {{false, false, 0}, {false, false, 0}, {true, true, 7}};
  for (size_t i = 0; i < std::size(kRights); ++i) {
    EXPECT_EQ(nodes[i]["flags"]["act_for_others"], kRights[i].fActForOthers) << i;
    EXPECT_EQ(nodes[i]["flags"]["link_limit"], kRights[i].fLinkLimit) << i;
    EXPECT_EQ(nodes[i]["limits"]["links"], kRights[i].maxLinks) << i;
  }
  EXPECT_EQ(nodes[0]["packer"], "ZIP");
  // A value the configuration does not give is null: 2:5020/50 has no quoted name, and the Pack
  // line does not mention 2:5020/60.
  EXPECT_EQ(nodes[1]["name"], nullptr);
  EXPECT_EQ(nodes[2]["packer"], nullptr);

  const json& uplinks = doc["uplinks"];
  ASSERT_EQ(uplinks.size(), 2u);
  EXPECT_EQ(uplinks[0]["address"], "2:5020/50");
  // An uplink has either a robot name or a program, the other being null. AreaFix is a robot; the
  // @ in front of /bin/true marks a program and is not part of the exported value.
  EXPECT_EQ(uplinks[0]["robot"], "AreaFix");
  EXPECT_EQ(uplinks[0]["program"], nullptr);
  EXPECT_EQ(uplinks[0]["flags"]["single"], true);
  EXPECT_EQ(uplinks[0]["masks"], json::array({"ECHO.*", "FIDO.*"}));
  EXPECT_EQ(uplinks[1]["robot"], nullptr);
  EXPECT_EQ(uplinks[1]["program"], "/bin/true");
  EXPECT_EQ(uplinks[1]["masks"], json::array({"PROG.*"}));

  const json& queue = doc["queue"];
  ASSERT_EQ(queue.size(), 2u);
  // The queue line ends in "2:5020/50 1 60": the first address is the uplink, and the short ones
  // after it take their zone and net from it, giving 2:5020/1 and 2:5020/60. The word freq in the
  // file is exported as forward.
  EXPECT_EQ(queue[0], json({{"type", "forward"},
                            {"tag", "ECHO.NEW"},
                            {"made", "2026-12-01T10:00:00Z"},
                            {"expires", "2099-01-01T10:00:00Z"},
                            {"warned", false},
                            {"uplink", "2:5020/50"},
                            {"nodes", {"2:5020/1", "2:5020/60"}}}));
  EXPECT_EQ(queue[1]["type"], "kill");
  EXPECT_EQ(queue[1]["uplink"], "2:5020/50");
  // An entry without waiting nodes gives an empty array, not null.
  EXPECT_EQ(queue[1]["nodes"], json::array());

  for (const char* pszPassword : kPasswords) {
    EXPECT_FALSE(ContainsNoCase(run.out, pszPassword)) << pszPassword;
  }
  // Not even a key may hold this word, so a field telling that a password is set would fail too.
  EXPECT_FALSE(ContainsNoCase(run.out, "password"));
  EXPECT_EQ(sys_.Dir().Read("Tarvik.CFG"), ownBefore);
  EXPECT_EQ(sys_.Dir().Read("squish.cfg"), kSquishLines);
}

// The rows exactly as the page has them: escaped description, the CP866 text in UTF-8,
// the link count, and the addresses (passive ones marked) only with /l.
TEST_F(ExportRun, WebPageRowsWithAndWithoutLinks) {
  // Ends after the link count, the last cell both forms share; chatEnd supplies the rest. The
  // count of 2 includes the passive link.
  const std::string kChatRow = std::string("<tr><td>RU.CHAT</td><td>A</td><td>") + kHelloUtf8 +
                               "</td><td class=\"num\">2</td>";
  const std::string kEscRow =
      "<tr><td>DEMO.ESC</td><td>B</td><td>Tags &lt;b&gt; &amp; &#39;quotes&#39;"
      "</td><td class=\"num\">2</td>";
  struct {
    std::vector<std::string> options;
    // Without /l the row closes right after the count; with it one more cell holds the addresses.
    // The capital /H shows that the case of the option does not matter.
    std::string chatEnd, escEnd;
  } const cases[] = {
      {{"/h"}, "</tr>\n", "</tr>\n"},
      {{"/H", "/l"}, "<td>2:5020/1, 2:5020/60 (passive)</td></tr>\n",
       "<td>2:5020/1, 2:5020/50</td></tr>\n"},
  };
  for (const auto& c : cases) {
    RunResult run = Export(c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string& page = run.out;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page;
    EXPECT_TRUE(Contains(page, "<meta charset=\"utf-8\">"));
    EXPECT_TRUE(Contains(page, "<h1>Echo areas of 2:5020/9999</h1>"));
    EXPECT_TRUE(Contains(page, kChatRow + c.chatEnd)) << page;
    EXPECT_TRUE(Contains(page, kEscRow + c.escEnd)) << page;
    EXPECT_FALSE(Contains(page, "<b>"));
    // 2:5020/50 reaches the page only as a link of DEMO.ESC, so finding it tells whether addresses
    // were printed. The number of options stands in for /l: a case with two options but no /l
    // would need another condition.
    EXPECT_EQ(Contains(page, "2:5020/50"), c.options.size() > 1) << page;
    EXPECT_TRUE(page.ends_with("</html>\n"));
  }
  // The log option that names a file asks for no addresses.
  RunResult logged = Export({"/h", "/lexport.log"});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_FALSE(Contains(logged.out, "2:5020/50"));
  EXPECT_EQ(sys_.Dir().Read("squish.cfg"), kSquishLines);
}

// With ListTraffic: DEMO.CHAT has a Squish base with two messages, DEMO.TECH a *.MSG
// folder with one, DEMO.NEWS is passthru and LOCAL.SYSOP's base was never made.
class TrafficExportRun : public ::testing::Test {
 protected:
  // The base made by Post has to fit the area's flags: -$ for the Squish base in /chat, none for
  // the *.MSG folder in /tech. Nothing is posted to /news or /sysop, so the passthru area and the
  // missing base stay as they are.
  void SetUp() override {
    const std::string root = sys_.Root();
    sys_.Dir().Write("squish.cfg", "EchoArea DEMO.CHAT " + root + "/chat -$\n"
                                   "EchoArea DEMO.TECH " + root + "/tech\n"
                                   "EchoArea DEMO.NEWS " + root + "/news -0\n"
                                   "EchoArea LOCAL.SYSOP " + root + "/sysop -$\n");
    // Dates are packed as year since 1980, month and day in 7, 4 and 5 bits: 0x5C2F is 46, 1, 15,
    // so 2026-01-15.
    Post(root + "/chat", true, 0x5C2F);   // 2026-01-15
    Post(root + "/chat", true, 0x5D9E);   // 2026-12-30
    Post(root + "/tech", false, 0x5D62);  // 2026-11-02
  }

  static void Post(const std::string& path, bool fSquish, uint16_t wDate) {
    TestMsg msg = MakeTestMsg("Bob", NetAddr{2, 5020, 2, 0}, "All", NetAddr{2, 5020, 9999, 0}, "Hi", "Hi\r");
    // Both stamps get the same date, so the result does not depend on which of them the export
    // reads.
    msg.hdr.stampWritten = msg.hdr.stampArrived = MbStamp{wDate, 0};
    // ASSERT_TRUE needs a function returning void, and a failure leaves Post, not SetUp.
    ASSERT_TRUE(WriteTestMsg(path, fSquish, msg));
  }

  // A null option runs the bare command, which gives the JSON document.
  RunResult Export(const char* pszOption) {
    RunSpec spec;
    spec.cwd = sys_.Root();
    spec.args = {"export"};
    if (pszOption) spec.args.push_back(pszOption);
    return RunTarvik(spec);
  }

  FidoSystem sys_{"ListTraffic\n"
                  "EchoArea DEMO.CHAT A \"Anything goes\"\n"
                  "EchoArea DEMO.TECH B \"Hard and soft\"\n"
                  "EchoArea DEMO.NEWS A \"Hub news\"\n"
                  "EchoArea LOCAL.SYSOP Z \"Sysops only\"\n"};
};

// Each area's count and newest date, as the JSON values and as the page's cells.
struct TrafficWant {
  const char* pszTag;
  // Held as json so that one field can be a number, a date string or null.
  json messages;
  json lastMessage;
  const char* pszCells;
};

// In the order of the EchoArea lines, as the JSON areas are compared by position. Null stands for
// both a passthru area and a missing base; only the page's cells tell the two apart.
const TrafficWant kTrafficWants[] = {
    {"DEMO.CHAT", 2, "2026-12-30", "<td class=\"num\">2</td><td>2026-12-30</td>"},
    {"DEMO.TECH", 1, "2026-11-02", "<td class=\"num\">1</td><td>2026-11-02</td>"},
    {"DEMO.NEWS", nullptr, nullptr, "<td class=\"num\"></td><td>passthru</td>"},
    {"LOCAL.SYSOP", nullptr, nullptr, "<td class=\"num\"></td><td>no base</td>"},
};

TEST_F(TrafficExportRun, JsonAndPageShowEachAreasTraffic) {
  RunResult run = Export(nullptr);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json doc = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << run.out;
  ASSERT_EQ(doc["areas"].size(), std::size(kTrafficWants));
  for (size_t i = 0; i < std::size(kTrafficWants); ++i) {
    const TrafficWant& want = kTrafficWants[i];
    const json& got = doc["areas"][i];
    EXPECT_EQ(got["tag"], want.pszTag);
    EXPECT_EQ(got["messages"], want.messages) << want.pszTag;
    EXPECT_EQ(got["last_message"], want.lastMessage) << want.pszTag;
  }
  // The base that is missing is logged once, on standard error.
  EXPECT_EQ(CountOf(run.err, "Can't read LOCAL.SYSOP area message base for the list"), 1u) << run.err;

  RunResult page = Export("/h");
  ASSERT_EQ(page.exitCode, 0) << page.err;
  // The traffic columns follow Links and close the heading row, so an inserted or moved column
  // shows up here.
  EXPECT_TRUE(Contains(page.out, "<th class=\"num\">Links</th><th class=\"num\">Messages</th>"
                                 "<th>Last message</th></tr>\n"))
      << page.out;
  for (const TrafficWant& want : kTrafficWants) {
    const std::string row = std::string("<tr><td>") + want.pszTag + "</td>";
    // The row is cut out from its tag cell up to its closing tag, so cells of another area cannot
    // satisfy the check.
    size_t at = page.out.find(row);
    ASSERT_NE(at, std::string::npos) << want.pszTag;
    size_t end = page.out.find("</tr>\n", at);
    // No EchoArea line here names a link, hence the 0 in front of the traffic cells. Run without
    // /l, the page has nothing after them in the row.
    EXPECT_TRUE(page.out.substr(at, end - at).ends_with(std::string("<td class=\"num\">0</td>") + want.pszCells))
        << page.out.substr(at, end - at);
  }
  // The page is a run of its own and logs the missing base anew, again once.
  EXPECT_EQ(CountOf(page.err, "Can't read LOCAL.SYSOP area message base for the list"), 1u) << page.err;
}

}  // namespace
