// alerthost forward and serialremote as a person at a terminal sees them: progress on stderr when
// stderr is a terminal (unless --quiet), and Ctrl-C (SIGINT): at once a line that says what is
// still waited for and for how long at most, then the summary and exit status 130; a second
// Ctrl-C ends the program at once, without the summary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its stdout
  int err = -1;  // the read end of its stderr: a pipe, or the master side of a pseudo-terminal
};

// Starts the program (alerthost unless named) with stdout on a pipe and stderr on a pipe or,
// with `terminal`, on a fresh pseudo-terminal's slave side; SIGINT at its default, or ignored
// as a shell starts a background job.
Child Start(const std::vector<std::string>& arguments, bool terminal,
            const std::string& program = "alerthost", bool interruptIgnored = false) {
  Child child;
  int out[2];
  if (pipe(out) != 0) return child;
  int errRead = -1;
  int errWrite = -1;
  if (terminal) {
    errRead = posix_openpt(O_RDWR | O_NOCTTY);
    if (errRead < 0 || grantpt(errRead) != 0 || unlockpt(errRead) != 0) return child;
    errWrite = open(ptsname(errRead), O_RDWR | O_NOCTTY);
  } else {
    int err[2];
    if (pipe(err) != 0) return child;
    errRead = err[0];
    errWrite = err[1];
  }
  const std::string path = BinPath(program);
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, errRead);
  // Whatever this process inherited, the program starts with SIGINT's default, as from a shell
  // at the terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &interrupt);
  posix_spawnattr_setflags(&attributes, interruptIgnored ? 0 : POSIX_SPAWN_SETSIGDEF);
  void (*previous)(int) = interruptIgnored ? signal(SIGINT, SIG_IGN) : SIG_ERR;
  if (posix_spawn(&child.pid, path.c_str(), &actions, &attributes, argv.data(), environ) != 0)
    child.pid = -1;
  if (previous != SIG_ERR) signal(SIGINT, previous);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(errWrite);
  child.out = out[0];
  child.err = errRead;
  return child;
}

// Reads both streams until both end (a pseudo-terminal's master reads EIO once the slave is
// closed) or, with a non-empty `until`, until stdout holds it (stderr, with `untilOnErr`).
void Drain(const Child& child, std::string* out, std::string* err, const std::string& until,
           bool untilOnErr = false) {
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    if (!until.empty() && (untilOnErr ? err : out)->find(until) != std::string::npos) return;
    pollfd fds[2] = {{outOpen ? child.out : -1, POLLIN, 0}, {errOpen ? child.err : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? outOpen : errOpen;
      if (!open || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        open = false;
      } else {
        (i == 0 ? out : err)->append(buffer, static_cast<size_t>(got));
      }
    }
  }
}

// Whether the child is still running: it has not ended, so what it wrote came before its end.
bool Running(const Child& child) {
  int status = 0;
  return waitpid(child.pid, &status, WNOHANG) == 0;
}

int Wait(const Child& child) {
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid) return -1;
  close(child.out);
  close(child.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each alert waits out the 300 ms time-out of --no-reply, so a run of 5 lasts well over the
// second after which progress shows.
TEST(AlerthostTerminalTest, CountShowsProgressOnlyOnATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const Child child = Start({"forward", "--no-reply", "--count", "5"}, terminal);
    ASSERT_GT(child.pid, 0);
    std::string out, err;
    Drain(child, &out, &err, std::string());
    EXPECT_EQ(Wait(child), 5);  // every alert timed out
    EXPECT_NE(out.find("alerts:      5 in "), std::string::npos) << out;
    const bool progress = err.find("\ralerthost: ") != std::string::npos &&
                          err.find(" of 5 alerts, ") != std::string::npos;
    EXPECT_EQ(progress, terminal) << err;
    // The reason line is there in both cases.
    EXPECT_NE(err.find("not forwarded: 5 of 5 alerts: 5 SerialBase gave no reply"),
              std::string::npos)
        << err;
  }
}

TEST(AlerthostTerminalTest, QuietHidesTheProgressLine) {
  const Child child = Start({"forward", "--no-reply", "--count", "5", "--quiet"}, true);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 5);
  EXPECT_EQ(err.find(" of 5 alerts, "), std::string::npos) << err;
  EXPECT_NE(err.find("not forwarded: 5 of 5 alerts"), std::string::npos) << err;
}

// With the queue's services on the stand-in queue, which has none, the alert holds the thread
// for the module's time-out of 10 s: long enough to see what comes while it is held. The
// trace's line of the request that found no SvcMgr says that the alert is in progress.
const char AlertHeld[] = "queue unknown-receiver PagerAction -> SvcMgr";
const char HeldNote[] =
    "alerthost: Ctrl-C: waiting for the alert in progress (at most 20000 ms), then the summary; "
    "Ctrl-C again ends alerthost at once\n";

TEST(AlerthostTerminalTest, InterruptDuringAHeldAlertSaysAtOnceHowLongItWaits) {
  const Child child = Start({"forward", "--queue-services"}, false);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  Drain(child, &out, &err, AlertHeld);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, HeldNote, true);
  EXPECT_TRUE(Running(child)) << "the note came only at the end";
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 130) << out << err;
  EXPECT_NE(err.find(HeldNote), std::string::npos) << err;
  EXPECT_NE(err.find("alerthost: Ctrl-C again: ended at once, without the summary\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find("result:"), std::string::npos) << "the second Ctrl-C waited: " << out;
}

TEST(AlerthostTerminalTest, InterruptOfOneAlertEndsWithItsSummary) {
  const Child child = Start({"forward", "--queue-services"}, false);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  Drain(child, &out, &err, AlertHeld);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 130) << out << err;
  EXPECT_NE(err.find(HeldNote), std::string::npos) << err;
  EXPECT_NE(out.find("\nresult:      0 "), std::string::npos) << out;
  EXPECT_NE(out.find("\ninterrupted: the alert in progress was waited for (SIGINT)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nroute now:"), std::string::npos) << out;
}

// Started as a background job, with SIGINT ignored, a Ctrl-C at the terminal is not alerthost's.
TEST(AlerthostTerminalTest, InterruptIgnoredAtTheStartStaysIgnored) {
  const Child child = Start({"forward", "--no-reply", "--count", "3"}, false, "alerthost", true);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  Drain(child, &out, &err, "SerialBase:  leaves every request without a reply");
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 5) << out << err;
  EXPECT_EQ(err.find("Ctrl-C"), std::string::npos) << err;
  EXPECT_NE(out.find("alerts:      3 in "), std::string::npos) << out;
}

TEST(SerialremoteTerminalTest, InterruptEndsTheReadingWithItsSummary) {
  const Child child = Start({"--open-pty"}, false, "serialremote");
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  Drain(child, &out, &err, "serialremote: reading ", true);
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 130) << out << err;
  EXPECT_NE(err.find("serialremote: Ctrl-C: ending after the read in progress (at most 200 ms)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("serialremote: interrupted: 0 alerts, 0 bad records, 0 bytes of noise\n"),
            std::string::npos)
      << err;
}

TEST(AlerthostTerminalTest, InterruptEndsCountWithThePartialSummary) {
  const Child child = Start({"forward", "--no-reply", "--count", "1000000"}, false);
  ASSERT_GT(child.pid, 0);
  std::string out, err;
  // The setting is shown once the run catches SIGINT.
  Drain(child, &out, &err, "SerialBase:  leaves every request without a reply");
  ASSERT_EQ(kill(child.pid, SIGINT), 0);
  Drain(child, &out, &err, std::string());
  EXPECT_EQ(Wait(child), 130) << out << err;
  EXPECT_NE(out.find("interrupted: after "), std::string::npos) << out;
  EXPECT_NE(out.find(" of 1000000 alerts (SIGINT)"), std::string::npos) << out;
  EXPECT_NE(out.find("alerts:      "), std::string::npos) << out;
  EXPECT_NE(out.find("SerialBase:  0 delivered"), std::string::npos) << out;
}

}  // namespace
