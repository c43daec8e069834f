// Runs a program of the lane's bin folder (the test's own folder) with its stdout and stderr
// each caught in a file, and gives back how it ended and what it wrote.
#ifndef KVSERIAL_TESTS_ALERTHOST_PROGRAM_RUN_H
#define KVSERIAL_TESTS_ALERTHOST_PROGRAM_RUN_H

#include <string>
#include <vector>

struct ProgramRun {
  bool started = false;
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `program` without a suffix ("alerthost"): the lane adds ".exe" where it has one.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// The same with stdout on a file or device that exists already (FullDevice), not caught.
ProgramRun RunProgramWithStdout(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& stdoutPath);

// A device on which every write fails for want of room: /dev/full, under Wine by its drive.
extern const char FullDevice[];

// The path of a file of the lane's bin folder.
std::string BinPath(const std::string& name);

#endif  // KVSERIAL_TESTS_ALERTHOST_PROGRAM_RUN_H
