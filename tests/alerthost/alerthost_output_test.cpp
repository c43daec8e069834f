// alerthost as a script runs it: what a forwarding that fails says on stderr (one line, with the
// exchange, the code and the note, whatever --quiet or --count say), and --format json, parsed
// with a JSON library as a script would parse it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using nlohmann::json;

// Must stay above the two case tables: their initialisers copy it, and the objects of one file are
// initialised in the order of their definitions.
const std::string DeadConnection = std::string(FIXTURE_DIR) + "/dead_connection.txt";

// Splits at '\n' and takes one '\r' off each line, so CRLF output compares the same. A final
// newline adds no empty line, but a blank line in between counts: "a\n\nb\n" gives three lines,
// and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lands one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// stderr of a failed forwarding: exactly one line, and it holds each of the parts.
struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;
  int status;  // 1 refused or failed, 5 timed out
  // Substrings of the one line, each looked for on its own; their order in the line is not
  // checked.
  std::vector<std::string> parts;
};

const FailureCase FailureCases[] = {
    {"serialbase_fails",
     {"forward", "--serialbase-fails"},
     1,
     {"not forwarded: SerialBase", "0x00d3000b SerialOutOfService", "\"out of service\""}},
    {"serialbase_fails_quiet",
     {"forward", "--serialbase-fails", "--quiet"},
     1,
     {"not forwarded: SerialBase", "SerialOutOfService"}},
    {"svcmgr_refuses",
     {"forward", "--svcmgr-refuses"},
     1,
     {"not forwarded: SvcMgr", "0x01010003 SvcMgrRefusing", "\"refusing every request\""}},
    {"svcmgr_refuses_counted",
     {"forward", "--svcmgr-refuses", "--count", "3"},
     1,
     {"not forwarded: 3 of 3 alerts: 3 SvcMgr", "SvcMgrRefusing"}},
    {"no_reply",
     {"forward", "--no-reply", "--quiet"},
     5,
     {"not forwarded: SerialBase gave no reply", "0xffff0002 ReplyTimedOut"}},
    {"unknown_connection",
     {"forward", "--connections", DeadConnection, "--connection", "Other", "--quiet"},
     1,
     {"not forwarded: SerialBase", "SerialUnknownConnection", "unknown connection"}},
    {"dead_connection_quiet",
     {"forward", "--connections", DeadConnection, "--quiet"},
     1,
     {"not forwarded: SerialBase", "0x00d3000a SerialDeliveryFailed",
      "cannot open '/dev/ttyNOPE'"}},
    {"dead_connection_counted",
     {"forward", "--connections", DeadConnection, "--count", "2"},
     1,
     {"not forwarded: 2 of 2 alerts: 2 SerialBase", "SerialDeliveryFailed",
      "cannot open '/dev/ttyNOPE'"}},
};

TEST(AlerthostOutputTest, FailedForwardingSaysWhyInOneLineOnStderr) {
  for (const FailureCase& c : FailureCases) {
    SCOPED_TRACE(c.label);
    const ProgramRun run = RunProgram("alerthost", c.arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, c.status);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    for (const std::string& part : c.parts) EXPECT_TRUE(Contains(lines[0], part)) << lines[0];
  }
}

// The other side of the failure cases: twenty alerts that all go through must leave stderr empty
// to the byte, so even a lone newline fails.
TEST(AlerthostOutputTest, CountOffATerminalWritesNothingOnStderr) {
  const ProgramRun run = RunProgram("alerthost", {"forward", "--count", "20"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(AlerthostOutputTest, CountSummaryCountsSvcMgrRefusals) {
  const ProgramRun run = RunProgram("alerthost", {"forward", "--svcmgr-refuses", "--count", "3"});
  EXPECT_EQ(run.status, 1);
  // The newline in the pattern pins the end of the summary line, and the run of spaces pins its
  // column layout.
  EXPECT_TRUE(Contains(run.out, "SvcMgr:      3 answered, 3 refused\n")) << run.out;
  EXPECT_TRUE(
      Contains(run.out, "failed:      3 alerts: SvcMgr answered: 0x01010003 SvcMgrRefusing"))
      << run.out;
}

// --format json: stdout is one JSON object; `check` looks at what it holds.
struct JsonCase {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  // Gets the document once it is known to be an object. Its at() calls throw on a missing key, so
  // an absent key fails the test instead of being passed over.
  std::function<void(const json&)> check;
};

// Checks one failure entry, whether it stands alone under "failure" or in the "failures" list of a
// counted run. An empty notePart demands that the note is JSON null, not an empty string;
// otherwise the note need only contain it.
void ExpectFailure(const json& failure, const char* exchange, const char* codeName,
                   unsigned long code, const std::string& notePart) {
  // Returns from this helper only; the calling check goes on with its next line.
  ASSERT_TRUE(failure.is_object()) << failure;
  EXPECT_EQ(failure.at("exchange"), exchange);
  EXPECT_EQ(failure.at("codeName"), codeName);
  // Read as unsigned because codes reach past the signed 32-bit range: 0xFFFF0002 is 4294901762.
  EXPECT_EQ(failure.at("code").get<unsigned long>(), code);
  EXPECT_TRUE(failure.at("text").is_string());
  if (notePart.empty()) {
    EXPECT_TRUE(failure.at("note").is_null()) << failure;
  } else {
    EXPECT_TRUE(Contains(failure.at("note").get<std::string>(), notePart)) << failure;
  }
}

// Every object says which version of the keys it has and the exit status it goes with.
void ExpectSchema(const json& out, int status) {
  EXPECT_EQ(out.at("schema"), 1);
  EXPECT_EQ(out.at("exitStatus"), status);
}

const char StandInAnswer[] =
    "alerthost's own stand-in SerialBase: nothing was written to a serial line";

// What a forward run reports about its buffers, whether it succeeded or not. The route is the part
// that differs: it ends in "::serbase" in the cases that got as far as SerialBase, and stays plain
// "Node1" where SvcMgr refused.
void ExpectAfterwards(const json& out, const char* route) {
  EXPECT_EQ(out.at("routeAfter"), route);
  // Only the type is checked here, as most cases pass no --flags; the "forward" case compares the
  // value itself.
  EXPECT_TRUE(out.at("flagsAfter").is_number_unsigned());
  EXPECT_EQ(out.at("routeTerminated"), true);
  EXPECT_EQ(out.at("routeRoomIntact"), true);
  EXPECT_TRUE(out.at("module").is_string());
  EXPECT_EQ(out.at("command"), "forward");
}

const JsonCase JsonCases[] = {
    {"describe",
     {"describe", "--format", "json"},
     0,
     [](const json& out) {
       EXPECT_EQ(out.at("schema"), 1);
       EXPECT_EQ(out.at("command"), "describe");
       EXPECT_EQ(out.at("description"), "Send alert to remote system through Serial Connection");
       EXPECT_EQ(out.at("size"), 148);
       EXPECT_EQ(out.at("infoSize"), 148);
       EXPECT_EQ(out.at("reserved"), json::array({0, 0}));
       EXPECT_EQ(out.at("parameterCount"), 1);
       EXPECT_EQ(out.at("labelTable"), true);
       EXPECT_EQ(out.at("labels"), json::array({"Connection name"}));
       EXPECT_TRUE(out.at("module").is_string());
     }},
    {"forward",
     {"forward", "--format", "json", "--route", "Host7", "--flags", "0x11"},
     0,
     [](const json& out) {
       ExpectSchema(out, 0);
       EXPECT_EQ(out.at("result"), 1);
       EXPECT_EQ(out.at("forwarded"), true);
       EXPECT_EQ(out.at("outcome"), "forwarded");
       EXPECT_EQ(out.at("answeredBy"), StandInAnswer);
       EXPECT_EQ(out.at("interrupted"), false);
       EXPECT_EQ(out.at("alerts"), 1);
       EXPECT_TRUE(out.at("failure").is_null());
       EXPECT_TRUE(out.at("heldMs").is_number());
       EXPECT_EQ(out.at("services"), "stand-in");
       EXPECT_EQ(out.at("connection"), "Pager1");
       EXPECT_EQ(out.at("flagsAfter"), 0x11);
       EXPECT_EQ(out.at("blocks"), json({{"delivered", 4}, {"outstanding", 0}}));
       ExpectAfterwards(out, "Host7::serbase");
     }},
    // DoNotForward: AlertHandler0 returns 1 and sends nothing, which is no forwarding.
    {"forward_do_not_forward",
     {"forward", "--format", "json", "--flags", "4"},
     0,
     [](const json& out) {
       ExpectSchema(out, 0);
       EXPECT_EQ(out.at("result"), 1);
       EXPECT_EQ(out.at("forwarded"), false);
       EXPECT_EQ(out.at("outcome"), "nothing-sent");
       EXPECT_EQ(out.at("blocks"), json({{"delivered", 0}, {"outstanding", 0}}));
     }},
    {"count_do_not_forward",
     {"forward", "--format", "json", "--flags", "4", "--count", "3"},
     0,
     [](const json& out) {
       ExpectSchema(out, 0);
       EXPECT_EQ(out.at("returned1"), 3);
       EXPECT_EQ(out.at("nothingSent"), 3);
       EXPECT_EQ(out.at("forwardedAlerts"), 0);
       EXPECT_EQ(out.at("forwarded"), false);
     }},
    {"forward_svcmgr_refuses",
     {"forward", "--format", "json", "--svcmgr-refuses"},
     1,
     [](const json& out) {
       ExpectSchema(out, 1);
       EXPECT_EQ(out.at("result"), 0);
       EXPECT_EQ(out.at("forwarded"), false);
       EXPECT_EQ(out.at("outcome"), "not-forwarded");
       ExpectFailure(out.at("failure"), "SvcMgr", "SvcMgrRefusing", 0x01010003,
                     "refusing every request");
       ExpectAfterwards(out, "Node1");
     }},
    {"forward_dead_connection",
     {"forward", "--format", "json", "--connections", DeadConnection},
     1,
     [](const json& out) {
       ExpectFailure(out.at("failure"), "SerialBase", "SerialDeliveryFailed", 0x00D3000A,
                     "cannot open '/dev/ttyNOPE'");
       ExpectAfterwards(out, "Node1::serbase");
     }},
    {"forward_no_reply",
     {"forward", "--format", "json", "--no-reply"},
     5,
     [](const json& out) {
       ExpectSchema(out, 5);
       ExpectFailure(out.at("failure"), "SerialBase", "ReplyTimedOut", 0xFFFF0002, "");
     }},
    {"count",
     {"forward", "--format", "json", "--count", "4"},
     0,
     [](const json& out) {
       ExpectSchema(out, 0);
       EXPECT_EQ(out.at("count"), 4);
       EXPECT_EQ(out.at("alerts"), 4);
       EXPECT_EQ(out.at("returned1"), 4);
       EXPECT_EQ(out.at("returned0"), 0);
       EXPECT_EQ(out.at("forwardedAlerts"), 4);
       EXPECT_EQ(out.at("notForwarded"), 0);
       EXPECT_EQ(out.at("answeredBy"), StandInAnswer);
       EXPECT_EQ(out.at("forwarded"), true);
       EXPECT_EQ(out.at("interrupted"), false);
       EXPECT_EQ(out.at("failures"), json::array());
       for (const char* figure : {"minMs", "medianMs", "p99Ms", "maxMs"})
         EXPECT_TRUE(out.at("held").at(figure).is_number()) << figure;
       EXPECT_TRUE(out.at("seconds").is_number());
       EXPECT_TRUE(out.at("rate").is_number());
       EXPECT_EQ(out.at("serialBase"), json({{"delivered", 4}, {"refused", 0}, {"noReply", 0}}));
       EXPECT_EQ(out.at("svcMgr"), json({{"requests", 4}, {"refused", 0}}));
       ExpectAfterwards(out, "Node1::serbase");
     }},
    {"count_svcmgr_refuses",
     {"forward", "--format", "json", "--count", "3", "--svcmgr-refuses"},
     1,
     [](const json& out) {
       EXPECT_EQ(out.at("returned0"), 3);
       EXPECT_EQ(out.at("svcMgr"), json({{"requests", 3}, {"refused", 3}}));
       // Three equal refusals are reported as one entry whose "alerts" is 3, not as three entries.
       // The ASSERT keeps at(0) from being reached when the list is empty.
       ASSERT_EQ(out.at("failures").size(), 1u);
       const json& failure = out.at("failures").at(0);
       EXPECT_EQ(failure.at("alerts"), 3);
       ExpectFailure(failure, "SvcMgr", "SvcMgrRefusing", 0x01010003, "refusing every request");
     }},
    // One host thread of --threads: its own figures, and the same in all.
    {"threads",
     {"forward", "--format", "json", "--count", "5", "--threads", "1"},
     0,
     [](const json& out) {
       ExpectSchema(out, 0);
       ASSERT_EQ(out.at("threads").size(), 1u);
       const json& thread = out.at("threads").at(0);
       EXPECT_EQ(thread.at("alerts"), 5);
       EXPECT_EQ(thread.at("forwardedAlerts"), 5);
       EXPECT_TRUE(thread.at("held").at("maxMs").is_number());
       EXPECT_EQ(out.at("forwardedAlerts"), 5);
     }},
    // A module that does not load is a JSON object too.
    {"module_not_loaded",
     {"--module", "no-such-folder/NOSUCH.alt", "forward", "--format", "json"},
     3,
     [](const json& out) {
       ExpectSchema(out, 3);
       EXPECT_EQ(out.at("command"), "forward");
       EXPECT_TRUE(Contains(out.at("error").get<std::string>(), "cannot load module")) << out;
     }},
    {"describe_module_not_loaded",
     {"--module", "no-such-folder/NOSUCH.alt", "describe", "--format", "json"},
     3,
     [](const json& out) {
       ExpectSchema(out, 3);
       EXPECT_EQ(out.at("command"), "describe");
     }},
};

// Runs every case through the same steps: exit status, one line on stdout, a parse, the case's own
// check, then stderr. The steps before the check are ASSERTs where it depends on them.
TEST(AlerthostOutputTest, JsonFormatIsOneObjectWithItsKeys) {
  for (const JsonCase& c : JsonCases) {
    SCOPED_TRACE(c.label);
    const ProgramRun run = RunProgram("alerthost", c.arguments);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, c.status) << run.err;
    ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
    json out;
    // The variable is declared outside the macro because the check needs it afterwards; text that
    // does not parse ends the test here and is printed.
    ASSERT_NO_THROW(out = json::parse(run.out)) << run.out;
    // A bare number or an array is valid JSON as well, so parsing alone does not prove this.
    ASSERT_TRUE(out.is_object());
    c.check(out);
    // A failure still has its line on stderr; a success has none.
    EXPECT_EQ(Lines(run.err).size(), c.status == 0 ? 0u : 1u) << run.err;
  }
}

// Output that cannot be written is a failure of its own, in every form of it: stdout on a device
// where every write fails.
TEST(AlerthostOutputTest, OutputThatCannotBeWrittenFailsAndSaysSo) {
  const std::vector<std::vector<std::string>> runs = {
      {"describe", "--format", "json"},
      {"describe"},
      {"forward", "--format", "json"},
      {"forward"},
      {"forward", "--count", "3", "--format", "json"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments[0] + " " + std::to_string(arguments.size()));
    const ProgramRun run = RunProgramWithStdout("alerthost", arguments, FullDevice);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 8) << run.err;
    EXPECT_TRUE(Contains(run.err, "alerthost: cannot write the output on stdout: ")) << run.err;
  }
}

}  // namespace
