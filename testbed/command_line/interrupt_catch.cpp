#include "interrupt_catch.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "command_line_rules.h"

#ifdef _WIN32
#include <io.h>
#define KV_WRITE _write
#define KV_EXIT _exit
#else
#include <unistd.h>
#define KV_WRITE write
#define KV_EXIT _exit
#endif

namespace command_line {

namespace {

// What the handler writes, made before the catch begins: it only copies bytes out.
char firstLine[512];
char secondLine[256];
size_t firstLength = 0;
size_t secondLength = 0;

std::atomic<int> interrupts{0};
std::atomic<bool> lineOpen{false};
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void Put(const char* bytes, size_t length) {
  // A note that cannot be written changes nothing of what Ctrl-C does.
  if (KV_WRITE(2, bytes, static_cast<unsigned>(length)) < 0) return;
}

extern "C" void OnInterrupt(int) {
  if (interrupts.fetch_add(1) != 0) {
    Put(secondLine, secondLength);
    KV_EXIT(ExitInterrupted);
  }
#ifdef _WIN32
  signal(SIGINT, OnInterrupt);  // the C runtime puts the default back before each call
#endif
  if (lineOpen) Put("\n", 1);
  Put(firstLine, firstLength);
}

void Keep(const std::string& text, char* line, size_t room, size_t* length) {
  *length = text.size() < room ? text.size() : room - 1;
  memcpy(line, text.data(), *length);
  line[*length] = '\0';
}

#ifdef _WIN32
typedef void (*Handler)(int);
Handler previous = SIG_DFL;
#else
struct sigaction previous;
#endif

}  // namespace

InterruptCatch::InterruptCatch(const std::string& program, const std::string& note) {
  Keep(program + ": Ctrl-C: " + note + "; Ctrl-C again ends " + program + " at once\n", firstLine,
       sizeof firstLine, &firstLength);
  Keep(program + ": Ctrl-C again: ended at once, without the summary\n", secondLine,
       sizeof secondLine, &secondLength);
  interrupts = 0;
  // A program started with SIGINT ignored (a shell's background job, nohup) leaves it ignored:
  // Ctrl-C at the terminal is meant for another program.
#ifdef _WIN32
  previous = signal(SIGINT, OnInterrupt);
  if (previous == SIG_ERR) previous = SIG_DFL;
  if (previous == SIG_IGN) signal(SIGINT, SIG_IGN);
#else
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
    sigaction(SIGINT, &action, nullptr);
#endif
}

InterruptCatch::~InterruptCatch() {
#ifdef _WIN32
  signal(SIGINT, previous);
#else
  sigaction(SIGINT, &previous, nullptr);
#endif
}

bool InterruptCatch::Interrupted() { return interrupts != 0; }

void InterruptCatch::SetLineOpen(bool open) { lineOpen = open; }

}  // namespace command_line
