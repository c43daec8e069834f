// For test executables that must be started in their own folder, as ctest starts them: what they
// check depends on which files the current folder holds (a library found there, or missing).
#ifndef KVSERIAL_TESTS_SUPPORT_WORKING_FOLDER_H
#define KVSERIAL_TESTS_SUPPORT_WORKING_FOLDER_H

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

// Success when the current folder is the executable's own; otherwise a failure that says where
// to start it. A case that calls it fails rather than judging the wrong folder's files: ctest
// always starts it there, so a failure means a run that must not pass unseen.
inline ::testing::AssertionResult StartedInTheExecutablesFolder() {
  char self[1024];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self)
    return ::testing::AssertionFailure() << "the executable's own path is unknown";
  const std::filesystem::path folder = std::filesystem::path(self).parent_path();
  std::error_code error;
  if (std::filesystem::equivalent(std::filesystem::current_path(), folder, error))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not started in its own folder: run it from " << folder.string() << " (ctest does)";
}

#endif  // KVSERIAL_TESTS_SUPPORT_WORKING_FOLDER_H
