/*
 * Forks a child that runs a callback under a file-size limit, and tells from its wait status how
 * it ended.
 */
#include "tests/support/kill_at_byte.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ChildEnd write_in_child_killed_at(uint64_t limit, const std::function<void()>& write) {
  const pid_t child = fork();
  if (child < 0) return ChildEnd::Failed;
  if (child == 0) {
    // Only this thread lives on in the child: it writes and leaves without running the parent's
    // exit handlers.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    const rlimit no_core{0, 0}, size{limit, limit};
    setrlimit(RLIMIT_CORE, &no_core);
    // An ignored signal stays ignored across fork; the oversized write would then fail with EFBIG
    // and the child would carry on.
    signal(SIGXFSZ, SIG_DFL);
    // Code 3 reaches the parent as Failed, since a run without the limit would prove nothing.
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(3);
    write();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ChildEnd::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}
#endif
