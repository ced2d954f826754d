// Test helper: starts a program with a command line given exactly inside a
// job of its own, as Windows 7's compatibility assistant or a scheduler
// starts programs, and ends with its status.
//   in_job <breakaway|closed> <program> <command line>
// breakaway lets what the program starts leave the job; closed does not.
#include <cwchar>

#include "support/handle-win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputws(L"usage: in_job <breakaway|closed> <program> <command line>\n",
                stderr);
    return 2;
  }
  support::Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  if (std::wcscmp(argv[1], L"breakaway") == 0)
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!job.valid() ||
      !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation,
                               &limits, sizeof limits)) {
    std::fwprintf(stderr, L"job: error %lu\n", GetLastError());
    return 2;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[2], argv[3], nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"CreateProcess: error %lu\n", GetLastError());
    return 2;
  }
  support::Handle thread(process.hThread);
  support::Handle child(process.hProcess);
  if (!AssignProcessToJobObject(job.get(), child.get())) {
    std::fwprintf(stderr, L"AssignProcessToJobObject: error %lu\n",
                  GetLastError());
    TerminateProcess(child.get(), 2);
    return 2;
  }
  ResumeThread(thread.get());
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(child.get(), &status);
  return static_cast<int>(status);
}
