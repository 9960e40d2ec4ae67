// Requests that reach beyond their area, sent by a node with the rights to create and
// destroy areas: a destruction never deletes a file of the system, of the mail folders or
// of another area, and a new area never takes over a folder or base that stands already.
// Each case lays out its own system, runs `tarvik scan` and checks the files left, the
// reply, the log and both configuration files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"

namespace {

const NetAddr kHub{2, 5020, 9999, 0};
const NetAddr kAnna{2, 5020, 1, 0};

// "@" stands for the system's folder.
std::string Expand(const std::string& text, const std::string& root) {
  return ReplacedAll(text, "@", root);
}

// The own file's line of each area of Squish's: "EchoArea <tag> A".
std::string OwnAreaLines(const std::string& sqshAreas) {
  std::string own;
  for (size_t at = 0; at < sqshAreas.size();) {
    size_t end = sqshAreas.find('\n', at);
    std::string line = sqshAreas.substr(at, end - at);
    own += line.substr(0, line.find(' ', std::string("EchoArea ").size())) + " A\n";
    at = end + 1;
  }
  return own;
}

// The system's files in folders of their own: the log in logs/, the queue in queue/, the
// help file beside the own configuration; BadMail in bad/. Anna may create and destroy,
// autocreate from BadMail, and rescan without a limit.
class HostileSystem {
 public:
  HostileSystem(const std::string& ownLines, const std::string& sqshAreas) {
    dir_.Write("Tarvik.CFG", Expand("Address 2:5020/9999\n"
                                    "NetMail @/netmail\n"
                                    "SquishCfg @/squish.cfg\n"
                                    "QueueFile @/queue/tarvik.que\n"
                                    "LogFile @/logs/tarvik.log\n"
                                    "Node 2:5020/1 apple A +!C +!D +A +R \"Anna Berg\"\n" +
                                        ownLines + OwnAreaLines(sqshAreas),
                                    Root()));
    dir_.Write("squish.cfg", Expand("BadArea BAD @/bad\n" + sqshAreas, Root()));
    dir_.Write("Tarvik.USE", "help");
    dir_.Write("queue/tarvik.que", "");
    dir_.Write("logs/tarvik.log", "");
    dir_.Write("bad/1.msg", "bad mail");
    std::filesystem::create_directories(dir_.File("netmail"));
  }

  const std::string& Root() const { return dir_.Path(); }
  const TempDir& Dir() const { return dir_; }

  // A command of the command line; the run's result.
  RunResult Run(std::vector<std::string> args) { return RunTarvikIn(Root(), std::move(args)); }
  // A request from Anna with the lines; the run's result.
  RunResult Request(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r";
    EXPECT_TRUE(WriteTestMsg(dir_.File("netmail"), false,
                             MakeTestMsg("Anna Berg", kAnna, "Tarvik", kHub, "apple", text)));
    return RunTarvikIn(Root(), {"scan"});
  }
  // The last reply to Anna, as she reads it.
  std::string Reply() const {
    std::vector<std::string> texts = ReadTestTextsTo(dir_.File("netmail"), false, "Anna Berg");
    return texts.empty() ? "" : texts.back();
  }
  bool Exists(const std::string& name) const { return OsExists(dir_.File(name)); }

 private:
  TempDir dir_;
};

TEST(Hostile, DestroyDeletesOnlyTheAreasOwnFiles) {
  const char kRefused[] = "can't be destroyed here: its files are shared with the system\n";
  struct Case {
    const char* pszTag;
    const char* pszSqshAreas;           // the areas of squish.cfg; "@" is the system's folder
    std::vector<const char*> layout;    // files made before the run
    const char* pszShared;              // what the refusal names; null: destroyed
    std::vector<const char*> survivors; // files that stay
    std::vector<const char*> gone;      // files that go
  } const kCases[] = {
      // The run's folder: both configuration files, the help file, the run lock.
      {"DOT.AREA", "EchoArea DOT.AREA .\n", {"1.msg", "lastread"}, "file @/Tarvik.CFG",
       {"Tarvik.CFG", "squish.cfg", "Tarvik.USE", "1.msg", "lastread"}, {}},
      {"NET.AREA", "EchoArea NET.AREA @/netmail\n", {"netmail/9.msg"},
       "the netmail area @/netmail", {"netmail/9.msg"}, {}},
      {"BAD.AREA", "EchoArea BAD.AREA @/BAD/\n", {}, "the BadMail area @/bad", {"bad/1.msg"}, {}},
      {"LOG.AREA", "EchoArea LOG.AREA @/logs\n", {"logs/1.msg"}, "file @/logs/tarvik.log",
       {"logs/tarvik.log", "logs/1.msg"}, {}},
      {"QUE.AREA", "EchoArea QUE.AREA @/queue\n", {"queue/1.msg"}, "file @/queue/tarvik.que",
       {"queue/tarvik.que", "queue/1.msg"}, {}},
      {"SHARE.ONE", "EchoArea SHARE.ONE @/shared\nEchoArea SHARE.TWO @/Shared/\n",
       {"shared/1.msg"}, "area SHARE.TWO", {"shared/1.msg"}, {}},
      {"SQ.ONE", "EchoArea SQ.ONE @/sq/base -$\nEchoArea SQ.TWO @/sq/base -$\n",
       {"sq/base.sqd"}, "area SQ.TWO", {"sq/base.sqd"}, {}},
      {"OUTER", "EchoArea OUTER @/outer\nEchoArea INNER @/outer/echo/inner -$\n",
       {"outer/1.msg", "outer/echo/inner.sqd"}, "area INNER", {"outer/1.msg", "outer/echo/inner.sqd"},
       {}},
      // What lies beside a base that is not a file of its kind stays.
      {"SQ.BASE", "EchoArea SQ.BASE @/sq/base -$\n",
       {"sq/base.sqd", "sq/BASE.SQI", "sq/base.sql", "sq/base.txt", "sq/base.sqd.bak"}, nullptr,
       {"sq/base.txt", "sq/base.sqd.bak"}, {"sq/base.sqd", "sq/BASE.SQI", "sq/base.sql"}},
      {"MSG.AREA", "EchoArea MSG.AREA @/msgs\n",
       {"msgs/1.msg", "msgs/12.MSG", "msgs/lastread", "msgs/notes.txt", "msgs/sub/3.msg"},
       nullptr, {"msgs/notes.txt", "msgs/sub/3.msg"}, {"msgs/1.msg", "msgs/12.MSG", "msgs/lastread"}},
      {"EMPTY.AREA", "EchoArea EMPTY.AREA @/empty\n", {"empty/1.msg"}, nullptr, {},
       {"empty/1.msg", "empty"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    HostileSystem sys("", c.pszSqshAreas);
    const std::string& root = sys.Root();
    for (const char* pszName : c.layout) sys.Dir().Write(pszName, "x");
    std::string sqsh = sys.Dir().Read("squish.cfg");

    RunResult r = sys.Request({std::string("%DESTROY ") + c.pszTag});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    std::string reply = sys.Reply();
    std::string logged = sys.Dir().Read("logs/tarvik.log");
    if (c.pszShared) {
      EXPECT_TRUE(Contains(reply, "\nArea " + std::string(c.pszTag) + " " + kRefused)) << reply;
      std::string line = Expand(std::string("! Area ") + c.pszTag +
                                    " can't be destroyed, its files are shared with " +
                                    c.pszShared + "\n",
                                root);
      EXPECT_TRUE(Contains(r.err, line)) << r.err;
      EXPECT_TRUE(Contains(logged, line)) << logged;
      EXPECT_FALSE(Contains(r.err, "destroyed by")) << r.err;
      EXPECT_EQ(sys.Dir().Read("squish.cfg"), sqsh);  // the area is still defined
    } else {
      EXPECT_TRUE(Contains(reply, "\nDestroyed area " + std::string(c.pszTag) + "\n")) << reply;
      EXPECT_FALSE(Contains(sys.Dir().Read("squish.cfg"), c.pszTag));
    }
    for (const char* pszName : c.survivors) EXPECT_TRUE(sys.Exists(pszName)) << pszName;
    for (const char* pszName : c.gone) EXPECT_FALSE(sys.Exists(pszName)) << pszName;
    EXPECT_TRUE(sys.Exists("Tarvik.CFG"));
    EXPECT_TRUE(sys.Exists("queue/tarvik.que"));
  }
}

TEST(Hostile, CreateTakesTheNextNameWhereSomethingStandsAlready) {
  struct Case {
    const char* pszFlags;  // NewAreaFlags; "" for *.MSG folders
    const char* pszTag;
    const char* pszLayout;  // a file made before the run; a name ending in "/" is a folder
    const char* pszPath;    // the new area's path
  } const kCases[] = {
      {"", "RULES", "rules/house.txt", "@/ULES"},  // the SysOp's folder of that name
      {"-$", "NEWS", "News.SQD", "@/EWS"},         // a base file without an area
      {"-$", "PICS", "pics/a.gif", "@/ICS"},
      {"", "MEMO", "MEMO", "@/EMO"},                // a plain file
      {"", "EMPTY", "empty/", "@/EMPTY"},           // an empty folder may be taken
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    std::string flags = *c.pszFlags ? std::string("NewAreaFlags ") + c.pszFlags + "\n" : "";
    // New areas are made in the system's folder itself.
    HostileSystem sys("NewAreaPath @/\n" + flags, "");
    const std::string& root = sys.Root();
    std::string layout = c.pszLayout;
    if (layout.back() == '/') {
      std::filesystem::create_directories(sys.Dir().File(layout));
    } else {
      sys.Dir().Write(layout, "the SysOp's");
    }

    RunResult r = sys.Request({std::string("%CREATE ") + c.pszTag});
    ASSERT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Contains(sys.Reply(), "\nCreated area " + std::string(c.pszTag) + "\n"))
        << sys.Reply();
    std::string path = Expand(c.pszPath, root);
    EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"),
                         "EchoArea " + std::string(c.pszTag) + " " + path))
        << sys.Dir().Read("squish.cfg");

    // Destroyed again, the new area takes only what it made; the SysOp's file stays.
    if (layout.back() != '/') {
      r = sys.Request({std::string("%DESTROY ") + c.pszTag});
      ASSERT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(Contains(sys.Reply(), "\nDestroyed area " + std::string(c.pszTag) + "\n"))
          << sys.Reply();
      EXPECT_EQ(sys.Dir().Read(layout), "the SysOp's");
    }
  }
}

// An area destroyed and created again by one request: its old lines go, the new area gets
// one line in each file, and no line is left without its tag.
TEST(Hostile, DestroyedAndCreatedAgainInOneRequestLeavesOneWholeLine) {
  HostileSystem sys("NewAreaPath @/new\nNewAreaFlags -$\n",
                    "EchoArea OLD.AREA @/old/base -$ 2:5020/1 2:5020/2\n"
                    "EchoArea KEPT.AREA @/kept/base -$ 2:5020/1\n");
  RunResult r = sys.Request({"~OLD.AREA", "&OLD.AREA"});
  ASSERT_EQ(r.exitCode, 3) << r.err;
  EXPECT_TRUE(Contains(sys.Reply(), "\nDestroyed area OLD.AREA\n")) << sys.Reply();
  EXPECT_TRUE(Contains(sys.Reply(), "\nCreated area OLD.AREA\n")) << sys.Reply();
  for (const char* pszFile : {"squish.cfg", "Tarvik.CFG"}) {
    SCOPED_TRACE(pszFile);
    std::string text = sys.Dir().Read(pszFile);
    EXPECT_EQ(CountOf(text, "EchoArea OLD.AREA "), 1u) << text;
    EXPECT_EQ(CountOf(text, "EchoArea KEPT.AREA "), 1u) << text;
    for (const std::string& line : Lines(text)) {
      EXPECT_FALSE(line.empty() || line[0] == ' ' || line[0] == '\t') << "line '" << line << "'\n" << text;
    }
  }
  EXPECT_FALSE(Contains(sys.Dir().Read("squish.cfg"), Expand("@/old/base", sys.Root()))) << sys.Dir().Read("squish.cfg");
}

// However often a request asks for an area, alone, linked anew or through a mask, the
// rescan command runs once for it, with the largest count asked.
TEST(Hostile, RepeatedRescansRunTheCommandOncePerArea) {
  struct Case {
    const char* pszName;
    std::vector<const char*> lines;  // repeated to make the request
    size_t numRepeats;
    const char* pszCalls;  // the commands run, one line each
  } const kCases[] = {
      {"one area", {"=FIDO.OLD"}, 2000, "<FIDO.OLD><2:5020/1>\n"},
      {"linked anew", {"-FIDO.OLD", "+FIDO.OLD,R"}, 1000, "<FIDO.OLD><2:5020/1>\n"},
      {"a mask", {"=FIDO.*,R=5"}, 1000, "<FIDO.OLD><2:5020/1><5>\n<FIDO.TWO><2:5020/1><5>\n"},
      {"counts", {"=FIDO.OLD,R=5", "=FIDO.OLD,R=50", "=fido.old,r=9"}, 500,
       "<FIDO.OLD><2:5020/1><50>\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    HostileSystem sys("DefaultAreaFlags +R\nRescanCommand @/rescan.sh\n",
                      "EchoArea FIDO.OLD @/old 2:5020/1\n"
                      "EchoArea FIDO.TWO @/two 2:5020/1\n"
                      "EchoArea OTHER @/other 2:5020/1\n");
    sys.Dir().WriteScript("rescan.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >> " +
                                           sys.Dir().File("calls") + "\necho >> " +
                                           sys.Dir().File("calls") + "\n");
    std::vector<std::string> request;
    for (size_t i = 0; i < c.numRepeats; ++i) {
      request.insert(request.end(), c.lines.begin(), c.lines.end());
    }

    RunResult r = sys.Request(request);
    ASSERT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(sys.Dir().Read("calls"), c.pszCalls);
    EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"), "EchoArea FIDO.OLD " + sys.Root() +
                                                           "/old 2:5020/1\n"))
        << sys.Dir().Read("squish.cfg");
  }
}

// A word that no echo tag holds (a mask, a robot's command, a comment, a flag of Squish's
// lines) is never created, whichever way it comes: both files stay as they were.
TEST(Hostile, CreationRefusesWordsThatNoEchoTagHolds) {
  enum class Way { kAmpersand, kCreate, kCommandLine, kBadMail };
  struct Case {
    const char* pszTag;  // upper case, as the answer names it
    Way way;
    bool fCreated;
  } const kCases[] = {
      {"STAR*", Way::kAmpersand, false},   {"[X]", Way::kAmpersand, false},
      {"%PCT", Way::kAmpersand, false},    {"A\"B", Way::kAmpersand, false},
      {";SEMI", Way::kAmpersand, false},   {"-0", Way::kAmpersand, false},
      {"WHAT?", Way::kCreate, false},      {"~GONE", Way::kCreate, false},
      {"ALL*", Way::kCommandLine, false},  {"%HELP", Way::kCommandLine, false},
      {"FIDO.*", Way::kBadMail, false},    {";SEMI", Way::kBadMail, false},
      // "-" and "+" after the first character are a tag's own.
      {"RU.ANTI-SPAM", Way::kAmpersand, true}, {"C++", Way::kCommandLine, true},
      {"FIDO.NEW", Way::kBadMail, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    HostileSystem sys("DetailedLog\nNewAreaPath @/new\n",
                      "EchoArea KEPT.AREA @/kept 2:5020/1\n");
    const std::string tag = c.pszTag;
    std::string own = sys.Dir().Read("Tarvik.CFG");
    std::string sqsh = sys.Dir().Read("squish.cfg");
    RunResult r;
    switch (c.way) {
      case Way::kAmpersand: r = sys.Request({"&" + tag}); break;
      case Way::kCreate: r = sys.Request({"%CREATE " + tag}); break;
      case Way::kCommandLine: r = sys.Run({"create", "2:5020/1", tag}); break;
      case Way::kBadMail:
        ASSERT_TRUE(WriteTestMsg(sys.Dir().File("bad"), false,
                                 MakeTestMsg("Writer", kAnna, "All", kHub, "hello",
                                             "Hi\r--- x\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r",
                                             "\x01" "AREA:" + tag)));
        r = sys.Run({"autocreate"});
        break;
    }
    ASSERT_NE(r.exitCode, 255) << r.err;
    bool fAnswered = c.way == Way::kAmpersand || c.way == Way::kCreate;
    if (c.fCreated) {
      EXPECT_TRUE(Contains(r.err, "* Area " + tag + " created by 2:5020/1 in ")) << r.err;
      if (fAnswered) {
        EXPECT_TRUE(Contains(sys.Reply(), "\nCreated area " + tag + "\n")) << sys.Reply();
      }
      EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"), "EchoArea " + tag + " "));
      continue;
    }
    EXPECT_TRUE(Contains(r.err, "- Area " + tag + " can't be created: the tag is not valid\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, " created by ")) << r.err;
    if (fAnswered) {
      EXPECT_TRUE(Contains(sys.Reply(),
                           "\nArea " + tag + " can't be created: the tag is not valid\n"))
          << sys.Reply();
    }
    EXPECT_EQ(sys.Dir().Read("Tarvik.CFG"), own);
    EXPECT_EQ(sys.Dir().Read("squish.cfg"), sqsh);
    EXPECT_FALSE(sys.Exists("new"));
    if (c.way == Way::kBadMail) {
      EXPECT_TRUE(sys.Exists("bad/2.msg"));  // its mail stays
    }
  }
}

}  // namespace
