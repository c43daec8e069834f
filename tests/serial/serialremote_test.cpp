// serialremote as a person runs it: on the slave side of a pseudo-terminal whose master side
// plays the serial service, and with command lines it must refuse.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_pair.h"
#include "serial_test_support.h"

// POSIX leaves it to the program to declare this. It hands the test's environment on to the child.
extern char** environ;

namespace {

using serial_test::EncodeFrame;
using serial_test::PtyPair;

struct RemoteRun {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string output;
};

// Runs serialremote with the arguments and returns its standard output and exit status. Every
// run that reads a line is given a time limit, so none can hang.
RemoteRun RunSerialRemote(const std::vector<std::string>& arguments) {
  RemoteRun run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in the order added: the pipe becomes its standard output first, then
  // both original ends are closed. Standard error is not redirected, so error messages never show
  // up in `output`.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<std::string> words = {SERIALREMOTE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must therefore not change or move until
  // the child has been spawned. The list has to end with a null pointer.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, SERIALREMOTE_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the loop below, or read would never see the
  // end of the output and the test would hang.
  close(pipeEnds[1]);
  EXPECT_EQ(spawned, 0) << SERIALREMOTE_PATH;
  char buffer[4096];
  ssize_t count = 0;
  // The output is drained before waitpid. A child that wrote more than the pipe holds would
  // otherwise block while the parent waited for it to exit.
  while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    run.output.append(buffer, static_cast<size_t>(count));
  }
  close(pipeEnds[0]);
  int status = 0;
  // After a failed spawn or a death by signal the status stays -1, which no expected exit code
  // equals.
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

TEST(SerialRemote, PrintsEachAlertAndEachBadRecord) {
  PtyPair pty;
  pty.MakeSlaveRaw();  // so that nothing written before serialremote sets the line is changed
  // Built by hand so the dump is easy to follow: the length 24 shows as 18 at the start, the flags
  // as 04 at offset 22, the seventh byte of the second row.
  std::vector<uint8_t> alert(24, 0);
  alert[0] = 24;
  alert[22] = 0x04;
  const std::vector<uint8_t> longer = serial_test::MakeAlert(26, 0x8001);
  std::string damaged = EncodeFrame(longer, "x");
  // Swaps in a different digit, so the record keeps its length but no longer matches its checksum.
  damaged[8] = damaged[8] == '0' ? '1' : '0';
  // Everything is written before serialremote starts and waits in the line until it reads, which
  // works because the pair keeps the slave side open.
  pty.WriteToMaster("~~" + EncodeFrame(alert, "Node1::serbase") + damaged +
                    EncodeFrame(longer, "a\"b\\c\x01"));

  const RemoteRun run = RunSerialRemote({"--speed", "38400", "--parity=odd", "--count", "3",
                                         "--time-limit", "10000", pty.slavePath()});
  EXPECT_EQ(run.status, 0);
  // Alert numbers count alerts alone, so the one after the bad record is number 2. In the route,
  // the quote, the backslash and the control byte come out as \x22, \x5c and \x01. In the last
  // row, 01 80 are the flags 0x8001, and 83 A8 is the pattern going on after them.
  EXPECT_EQ(run.output,
            "noise: 2 bytes outside records\n"
            "alert 1: route \"Node1::serbase\" length 24 flags 0x0004\n"
            "  0000  18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
            "  0010  00 00 00 00 00 00 04 00\n"
            "bad record: checksum mismatch (" +
                std::to_string(damaged.size()) +
                " bytes)\n"
                "alert 2: route \"a\\x22b\\x5cc\\x01\" length 26 flags 0x8001\n"
                "  0000  1A 00 55 7A 9F C4 E9 0E 33 58 7D A2 C7 EC 11 36\n"
                "  0010  5B 80 A5 CA EF 14 01 80 83 A8\n");
}

TEST(SerialRemote, TimeLimitStopsAQuietLine) {
  PtyPair pty;
  // Without --count the time limit is the normal way to end, hence exit status 0.
  const RemoteRun run = RunSerialRemote({"--time-limit", "100", pty.slavePath()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
}

TEST(SerialRemote, TimeLimitBeforeTheCountIsExitThreeAndShowsTheUnfinishedRecord) {
  PtyPair pty;
  pty.MakeSlaveRaw();
  const std::string record = EncodeFrame(serial_test::MakeAlert(24, 0), "r");
  // Only the first 20 bytes are sent, so the record is still open when the time limit ends the
  // run. It must be shown as truncated, and as the count of 1 was not reached the status is 3
  // instead of 0.
  pty.WriteToMaster(record.substr(0, 20));
  const RemoteRun run = RunSerialRemote({"--count", "1", "--time-limit", "200", pty.slavePath()});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.output, "bad record: truncated (20 bytes)\n");
}

TEST(SerialRemote, DeviceThatCannotBeOpenedIsExitOne) {
  const RemoteRun run = RunSerialRemote({"--time-limit", "100", "/nonexistent/ttyKV0"});
  EXPECT_EQ(run.status, 1);
}

struct UsageCase {
  const char* label;
  std::vector<std::string> arguments;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class SerialRemoteUsage : public testing::TestWithParam<UsageCase> {};

// Exit 2 tells a refused command line from a device that cannot be opened, which is 1. These runs
// set no working time limit, so they end only because the refusal comes before any reading.
TEST_P(SerialRemoteUsage, WrongCommandLineIsExitTwo) {
  const RemoteRun run = RunSerialRemote(GetParam().arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
}

// MissingValue ends before the value, while EmptyValue has one that is empty; both are refused.
// OptionTwice is refused instead of letting the later speed win, and FlagWithValue gives a value
// to an option that takes none.
INSTANTIATE_TEST_SUITE_P(
    Lines, SerialRemoteUsage,
    testing::Values(UsageCase{"NoDevice", {"--count", "1"}},
                    UsageCase{"TwoDevices", {"/dev/a", "/dev/b"}},
                    UsageCase{"UnknownOption", {"--baud", "9600", "/dev/a"}},
                    UsageCase{"BadParity", {"--parity", "mark", "/dev/a"}},
                    UsageCase{"BadSpeed", {"--speed=9601", "/dev/a"}},
                    UsageCase{"ZeroCount", {"--count", "0", "/dev/a"}},
                    UsageCase{"MissingValue", {"/dev/a", "--time-limit"}},
                    UsageCase{"OptionTwice", {"--speed", "9600", "--speed", "19200", "/dev/a"}},
                    UsageCase{"EmptyValue", {"--parity", "", "/dev/a"}},
                    UsageCase{"EmptyDevice", {""}}, UsageCase{"FlagWithValue", {"--open-pty=1"}},
                    UsageCase{"DeviceAndPty", {"--open-pty", "/dev/a"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return info.param.label; });

TEST(SerialRemote, HelpDescribesTheCommandLine) {
  const RemoteRun run = RunSerialRemote({"--help"});
  EXPECT_EQ(run.status, 0);
  // Position 0 means that the output starts with the usage line; the options below may stand
  // anywhere in the text.
  EXPECT_EQ(run.output.find("Usage: serialremote [OPTIONS] DEVICE\n"), 0u);
  for (const char* option :
       {"--speed", "--bits", "--parity", "--stop", "--flow", "--count", "--time-limit"}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
  }
}

}  // namespace
