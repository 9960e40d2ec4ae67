// Requests in the forms nodes write them, through the real binary on a system whose
// uplink takes forwarded requests for every tag: several tags on a line, options after a
// comma, rescan counts, "=TAG", "&TAG", "~TAG", "#OLD NEW", %RESCAN without an argument,
// and prose. Each case checks the reply, Anna's links in Squish's file, the rescan
// command's arguments, the queue and what went to the uplink.
#include <gtest/gtest.h>


#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

// Drives `tarvik scan` with requests from Anna and compares what the run leaves behind with tables
// of expected results. Start lays out a new system, Send puts one netmail into its folder and runs
// one scan, and the small readers then turn the files of that system into plain strings. The
// outcomes share only the directory behind sys_, so Start has to come first and the readers are of
// use only after Send. One test walks the single forms, the other a mixed message under two
// settings.
const NetAddr kAnna{2, 5020, 1, 0};

// Anna may have requests forwarded, rescan, create and destroy; she is linked to
// FIDO.OLD. The uplink 2:5020/50 is a robot that carries every tag.
class RequestForms : public ::testing::Test {
 protected:
  // The extra lines are pasted straight in front of the Node lines, so they must end with a
  // newline or they would run into Anna's entry.
  void Start(const std::string& extraOwnLines = "") {
    // Calling Start again gives the next case a fresh directory, so no links, queue or rescan
    // calls carry over. The new system is built before the old one is released, so both exist for
    // a moment.
    sys_ = std::make_unique<FidoSystem>();
    std::string root = sys_->Root();
    // The shell's printf reuses its format for each argument, so the arguments FIDO.TEST, 2:5020/1
    // and 50 are logged as "<FIDO.TEST><2:5020/1><50>". The brackets show where each argument
    // begins and ends, and the echo closes the line, so one line stands for one call.
    std::string script = sys_->Dir().WriteScript(
        "rescan.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >> " + sys_->File("calls") +
                         "\necho >> " + sys_->File("calls") + "\n");
    // Written as a whole, starting from the basic text for this root. "UpLink ... *" makes any
    // unknown tag a candidate for forwarding, so a case that expects nothing at the uplink tests a
    // refusal, not a missing uplink.
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(root) +
                                        "DetailedLog\n"
                                        "ForwardRequestTimeout 14\n"
                                        "NewAreaGroup A\n"
                                        "NewAreaPath " + root + "/bases\n"
                                        "NewAreaFlags -$\n"
                                        "RescanCommand " + script + "\n" + extraOwnLines +
                                        "Node 2:5020/1 apple AB +O+R+!C+!D \"Anna Berg\"\n"
                                        "Node 2:5020/50 UpSecret\n"
                                        "UpLink 2:5020/50 AreaFix *\n"
                                        "EchoArea FIDO.TEST A \"Test\" +R\n"
                                        "EchoArea FIDO.OLD A \"Old\" +R\n"
                                        "EchoArea LOCAL.CHAT A \"Chat\" +R\n");
    // The starting point for the expected links: only FIDO.OLD names Anna. The file order TEST,
    // OLD, CHAT is also the order in which AnnaLinks reports them.
    sys_->Dir().Write("squish.cfg", "EchoArea FIDO.TEST " + root + "/test -$\n"
                                    "EchoArea FIDO.OLD " + root + "/old -$ 2:5020/1\n"
                                    "EchoArea LOCAL.CHAT " + root + "/chat -$\n");
  }

  RunResult Send(const std::vector<std::string>& lines) {
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns a RunResult. The scan therefore runs even if the request could
    // not be written.
    EXPECT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", lines));
    return RunTarvikIn(sys_->Root(), {"scan"}, {{"TZ", "UTC0"}, {"TRVK_NOW", "946728000"}});
  }

  // Joins the texts of all messages to that name, so a reply split over several messages is still
  // searched as one. With no such message the result is empty, which is how the cases state that
  // nothing went to the uplink.
  std::string TextTo(const std::string& name) {
    std::string text;
    for (const MsgFile& m : ReadMsgFilesTo(sys_->NetmailPath(), name)) text += m.text;
    return text;
  }
  // For files that a run may rightly not make: "calls" appears only once the rescan script has
  // run, so a case without rescans compares with an empty string.
  std::string Optional(const std::string& name) const {
    return sys_->Dir().Read(name);  // empty when missing
  }
  // The areas of Squish's file that Anna is linked to, in the file's order.
  std::string AnnaLinks() const {
    // Expects the form "EchoArea TAG path flags nodes...". Lines with fewer than three words add
    // nothing.
    std::istringstream in(sys_->Dir().Read("squish.cfg"));
    std::string line;
    std::string tags;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string keyword, tag, word;
      words >> keyword >> tag;
      while (words >> word) {
        // Matches the address written in full only. Squish's short form, as in "2:5020/1 2", drops
        // the net for later nodes, so this relies on Start's areas listing no other node before
        // Anna. A link written twice would show as a repeated tag.
        if (word == "2:5020/1") tags += (tags.empty() ? "" : " ") + tag;
      }
    }
    return tags;
  }
  // The tags of the queue file's entries.
  std::string QueuedTags() const {
    // The tag is the text before the first blank of an entry; the nodes and dates after it are not
    // checked here.
    std::istringstream in(Optional("tarvik.que"));
    std::string line;
    std::string tags;
    while (std::getline(in, line)) tags += (tags.empty() ? "" : " ") + line.substr(0, line.find(' '));
    return tags;
  }

  // Null until Start runs, and the other helpers use it without a check.
  std::unique_ptr<FidoSystem> sys_;
};

// The table fixes some rules that are easy to miss. An unsigned tag takes the sign that opens the
// line, not that of its neighbour: in "+LOCAL.CHAT -FIDO.OLD fido.test" the last tag is linked.
// Rescan counts 0 and 70000 are refused while 50 is passed on. A tag of 128 characters is
// forwarded, one of 129 is not.
TEST_F(RequestForms, EachFormLeavesItsRepliesLinksRescansQueueAndUplinkRequests) {
  // The link Start lays out, for requests that must leave Anna's links alone.
  const char kUnchanged[] = "FIDO.OLD";
  struct {
    const char* pszName;
    std::vector<std::string> lines;
    // May be empty, as for the plain rescan, where the links and the script's calls are the whole
    // check.
    std::vector<std::string> replyHas;  // in this order
    std::string links;                  // Anna's links afterwards
    std::string calls;                  // the rescan command's arguments, a line per call
    std::string queue;                  // tags queued for the uplink
    // The full text, compared exactly, so a tag forwarded by mistake fails the case as surely as a
    // missing one.
    std::string areafix;                // the request that went to the uplink
  } const cases[] = {
      {"several tags, the missing one forwarded",
       {"+FIDO.TEST LOCAL.CHAT NEW.ONE"},
       {"\nArea NEW.ONE doesn't exist\nRequest forwarded to an uplink node\n",
        "FIDO.TEST .... Linked\nLOCAL.CHAT ... Linked\n"},
       "FIDO.TEST FIDO.OLD LOCAL.CHAT", "", "NEW.ONE", "+NEW.ONE\n"},
      {"signs of their own and inherited",
       {"+LOCAL.CHAT -FIDO.OLD fido.test"},
       {"LOCAL.CHAT ... Linked\nFIDO.OLD ..... Unlinked\nFIDO.TEST .... Linked\n"},
       "FIDO.TEST LOCAL.CHAT", "", "", ""},
      {"unlinking several", {"-FIDO.OLD FIDO.TEST"},
       {"\nArea FIDO.TEST is not linked to node 2:5020/1\n"}, "", "", "", ""},
      {"rescan count after a comma and a blank", {"+FIDO.TEST, R=50"},
       {"\nArea FIDO.TEST rescanned for node 2:5020/1\n"},
       "FIDO.TEST FIDO.OLD", "<FIDO.TEST><2:5020/1><50>\n", "", ""},
      {"plain rescan, the comma on the option", {"+FIDO.TEST ,r"}, {},
       "FIDO.TEST FIDO.OLD", "<FIDO.TEST><2:5020/1>\n", "", ""},
      {"a missing area with a count is forwarded without it", {"+NEW.ONE, R=50"},
       {"Request forwarded to an uplink node\n"}, kUnchanged, "", "NEW.ONE", "+NEW.ONE\n"},
      {"samples", {"+FIDO.TEST,S=20"},
       {"\nArea FIDO.TEST: samples are not offered here\n"}, "FIDO.TEST FIDO.OLD", "", "", ""},
      {"unknown option", {"+FIDO.TEST,X"},
       {"\nUnknown option 'X' for area FIDO.TEST, ignored\n"}, "FIDO.TEST FIDO.OLD", "", "", ""},
      {"bad counts link without a rescan", {"+FIDO.TEST,R=abc", "+LOCAL.CHAT, r=70000"},
       {"\nInvalid rescan count 'R=abc' for area FIDO.TEST, not rescanned\n",
        "\nInvalid rescan count 'r=70000' for area LOCAL.CHAT, not rescanned\n"},
       "FIDO.TEST FIDO.OLD LOCAL.CHAT", "", "", ""},
      {"=TAG with a bad count does nothing", {"=FIDO.OLD,R=", "=FIDO.OLD,R=0"},
       {"\nInvalid rescan count 'R=' for area FIDO.OLD, not rescanned\n",
        "\nInvalid rescan count 'R=0' for area FIDO.OLD, not rescanned\n"},
       kUnchanged, "", "", ""},
      {"several options in one token", {"+FIDO.TEST,R=2,S"},
       {"\nArea FIDO.TEST rescanned for node 2:5020/1\n",
        "\nArea FIDO.TEST: samples are not offered here\n"},
       "FIDO.TEST FIDO.OLD", "<FIDO.TEST><2:5020/1><2>\n", "", ""},
      {"options over tokens ending in a comma", {"+FIDO.TEST, R=5, S", "+LOCAL.CHAT, X, r"},
       {"\nArea FIDO.TEST rescanned for node 2:5020/1\n",
        "\nArea FIDO.TEST: samples are not offered here\n",
        "\nUnknown option 'X' for area LOCAL.CHAT, ignored\n",
        "\nArea LOCAL.CHAT rescanned for node 2:5020/1\n"},
       "FIDO.TEST FIDO.OLD LOCAL.CHAT", "<FIDO.TEST><2:5020/1><5>\n<LOCAL.CHAT><2:5020/1>\n", "",
       ""},
      {"=TAG with a count keeps the link", {"=FIDO.OLD, R=50"},
       {"\nArea FIDO.OLD rescanned for node 2:5020/1\n"}, kUnchanged,
       "<FIDO.OLD><2:5020/1><50>\n", "", ""},
      {"=TAG of an area not linked", {"=fido.test"},
       {"\nArea FIDO.TEST is not linked to node 2:5020/1\n"}, kUnchanged, "", "", ""},
      {"=TAG of an area that does not exist", {"=NEW.ONE"},
       {"\nArea NEW.ONE can't be rescanned since it does not exist\n"}, kUnchanged, "", "", ""},
      {"&TAG creates", {"&NEW.AREA \"A new area\""}, {"\nCreated area NEW.AREA \"A new area\"\n"},
       "NEW.AREA FIDO.OLD", "", "", ""},
      {"~TAG destroys", {"~FIDO.OLD"}, {"\nDestroyed area FIDO.OLD \"Old\"\n"}, "", "", "", ""},
      {"~TAG of an area that does not exist", {"~NO.SUCH"}, {"\nArea NO.SUCH does not exists\n"},
       kUnchanged, "", "", ""},
      {"renaming", {"# fido.old FIDO.NEW", "#LOCAL.CHAT OTHER"},
       {"\nRenaming areas is not offered here, request for FIDO.OLD ignored\n",
        "\nRenaming areas is not offered here, request for LOCAL.CHAT ignored\n"},
       kUnchanged, "", "", ""},
      {"prose", {"Hi, please link me to FIDO.TEST."}, {"\nArea HI doesn't exist\n"}, kUnchanged,
       "", "", ""},
      {"tags no echo holds", {"+BAD:TAG \"QUOTED\" A(B) <X>"},
       {"\nArea BAD:TAG doesn't exist\n", "\nArea \"QUOTED\" doesn't exist\n",
        "\nArea A(B) doesn't exist\n", "\nArea <X> doesn't exist\n"},
       kUnchanged, "", "", ""},
      {"robot commands and their signs are never forwarded",
       {"+%ALL,R", "+FIDO.TEST %HELP", "+%NOTE.X ~NEW.A &NEW.B #NEW.C !NEW.D +-NEW.E",
        "+NEW.A%B NEW.C!D", "!NEW.F"},
       {"\nArea %ALL doesn't exist\n", "\nArea %HELP doesn't exist\n",
        "\nArea %NOTE.X doesn't exist\n", "\nArea ~NEW.A doesn't exist\n",
        "\nArea &NEW.B doesn't exist\n", "\nArea #NEW.C doesn't exist\n",
        "\nArea !NEW.D doesn't exist\n", "\nArea -NEW.E doesn't exist\n",
        "\nArea NEW.A%B doesn't exist\n", "\nArea NEW.C!D doesn't exist\n",
        "\nArea !NEW.F doesn't exist\n"},
       "FIDO.TEST FIDO.OLD", "", "", ""},
      // A longer tag would reach the uplink cut short, and a very long one would make the
      // queue file's line too long for the next run to read.
      {"tags longer than a request line to the uplink holds are not forwarded",
       {"+" + std::string(128, 'B'), "+" + std::string(129, 'A'), "+" + std::string(1100, 'C')},
       {"\nArea " + std::string(128, 'B') + " doesn't exist\n",
        "\nArea " + std::string(129, 'A') + " doesn't exist\n",
        "\nArea " + std::string(1100, 'C') + " doesn't exist\n"},
       kUnchanged, "", std::string(128, 'B'), "+" + std::string(128, 'B') + "\n"},
      {"dashes and pluses inside a tag are forwarded", {"+RU.ANTI-SPAM C++"},
       {"\nArea RU.ANTI-SPAM doesn't exist\n", "\nArea C++ doesn't exist\n"}, kUnchanged, "",
       "RU.ANTI-SPAM C++", "+RU.ANTI-SPAM\n+C++\n"},
      {"%RESCAN first answers for the areas of the whole message",
       {"%RESCAN", "+FIDO.TEST", "+LOCAL.CHAT"},
       {"\nRescanning all areas linked during this session ...\n"
        "\nArea FIDO.TEST rescanned for node 2:5020/1\n"
        "\nArea LOCAL.CHAT rescanned for node 2:5020/1\n"
        "\n... 2 areas have been rescanned\n"
        "\nSummary of echo link changes for node 2:5020/1\n"},
       "FIDO.TEST FIDO.OLD LOCAL.CHAT", "<FIDO.TEST><2:5020/1>\n<LOCAL.CHAT><2:5020/1>\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Start();
    RunResult r = Send(c.lines);
    // The table does not fix an exit code, as some requests change something and others do not. A
    // negative one ends the whole test, so later cases are not run.
    ASSERT_GE(r.exitCode, 0) << r.err;
    std::string reply = TextTo("Anna Berg");
    size_t at = 0;
    for (const std::string& part : c.replyHas) {
      // Searching from the end of the previous part enforces the order. Parts cannot share a
      // newline either: after "...exist\n" the next "\nArea" needs a newline of its own, hence a
      // blank line between the two answers.
      size_t found = reply.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\n---\n" << reply;
      // A missing part leaves the position where it was, so the parts after it are still looked
      // for and only the missing one is reported.
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(AnnaLinks(), c.links) << reply;
    EXPECT_EQ(Optional("calls"), c.calls) << r.err;
    EXPECT_EQ(QueuedTags(), c.queue);
    // AreaFix is the robot's name in the UpLink line, so mail to that name is what the uplink
    // would receive.
    EXPECT_EQ(TextTo("AreaFix"), c.areafix);
  }
}

TEST_F(RequestForms, MixedRequestForwardsOnlyWhatWasAskedForOnPurpose) {
  // Mixes prose, tags to be forwarded and signs that ask for something else. Unlinking,
  // rescanning, destroying or renaming an unknown area must not request it from the uplink, and
  // neither must the greeting or the thanks. BAD/TAG is held back while NEW.EIGHT on the same line
  // goes out, without its option.
  const std::vector<std::string> kLines = {
      "Hello, I would like these:", "+NEW.ONE", "new.two",       "+FIDO.TEST NEW.THREE",
      "-NEW.FOUR",                  "=NEW.FIVE", "~NEW.SIX",     "+NEW.SEVEN,R",
      "+BAD/TAG NEW.EIGHT, S",      "#NEW.NINE NEW.TEN",         "Thanks, Anna"};
  // The two settings differ in NEW.TWO alone, which was written without a plus. NEW.THREE has no
  // plus of its own either, but it follows one on its line and is forwarded in both cases.
  struct {
    const char* pszOwnLines;
    std::string areafix;
  } const cases[] = {
      {"", "+NEW.ONE\n+NEW.TWO\n+NEW.THREE\n+NEW.SEVEN\n+NEW.EIGHT\n"},
      {"ForwardRequestPlusOnly\n", "+NEW.ONE\n+NEW.THREE\n+NEW.SEVEN\n+NEW.EIGHT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszOwnLines);
    Start(c.pszOwnLines);
    RunResult r = Send(kLines);
    ASSERT_GE(r.exitCode, 0) << r.err;
    EXPECT_EQ(TextTo("AreaFix"), c.areafix);
    // The queue holds the tags sent, in the same order.
    std::string expected;
    std::string line;
    // The final newline yields no extra empty line, so substr(1) always has a plus to drop; on an
    // empty line it would throw. "+NEW.ONE\n+NEW.TWO\n" becomes "NEW.ONE NEW.TWO", the form
    // QueuedTags returns.
    for (std::istringstream in(c.areafix); std::getline(in, line);) {
      expected += (expected.empty() ? "" : " ") + line.substr(1);
    }
    EXPECT_EQ(QueuedTags(), expected);
    std::string reply = TextTo("Anna Berg");
    // Holds under both settings: Anna is told that the area does not exist whether or not the
    // request for it was forwarded.
    EXPECT_TRUE(Contains(reply, "\nArea NEW.TWO doesn't exist\n")) << reply;
    // The greeting is read as a tag, in capitals and without its comma, and is answered, though it
    // is not forwarded.
    EXPECT_TRUE(Contains(reply, "\nArea HELLO doesn't exist\n")) << reply;
    // FIDO.TEST is the one existing area the message names, so it is the only link added.
    EXPECT_EQ(AnnaLinks(), "FIDO.TEST FIDO.OLD");
  }
}

}  // namespace
