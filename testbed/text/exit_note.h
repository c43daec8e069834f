// The exit status that a program is about to end with, written down for the one that started it.
//
// Under Wine 8.0 a process that has run a second thread now and then dies of SIGSEGV in Wine's
// own teardown after the program has ended, whatever its status (scripts/wine-exit-crash.c shows
// it without any code of this project). cmake/wine-run.in names a file in KV_EXIT_NOTE; a
// program that writes its status there as the last thing it does tells that run apart from one
// that crashed in its own code, which under Wine ends with the exception's status instead.
#ifndef KVSERIAL_TESTBED_TEXT_EXIT_NOTE_H
#define KVSERIAL_TESTBED_TEXT_EXIT_NOTE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The file that KV_EXIT_NOTE named when the program started; the variable is taken out of the
// environment then, so that the programs it starts note nothing there.
inline const char* ExitNotePath() {
  static char path[1024] = "";
  static bool taken = false;
  if (!taken) {
    taken = true;
    const char* named = getenv("KV_EXIT_NOTE");
    if (named != nullptr && strlen(named) < sizeof path) {
      strcpy(path, named);
#ifdef _WIN32
      _putenv("KV_EXIT_NOTE=");
#else
      unsetenv("KV_EXIT_NOTE");
#endif
    }
  }
  return path;
}

// Call first in main: takes the note's file out of the environment.
inline void TakeExitNote() { ExitNotePath(); }

// Writes `status` to the note's file, when there is one; returns `status`.
inline int NoteExitStatus(int status) {
  const char* path = ExitNotePath();
  if (*path == '\0') return status;
  fflush(nullptr);
  if (FILE* note = fopen(path, "w")) {
    fprintf(note, "%d\n", status);
    fclose(note);
  }
  return status;
}

#endif  // KVSERIAL_TESTBED_TEXT_EXIT_NOTE_H
