#pragma once
// The contained start: a small program beside the host (kContainedStartFile)
// through which the host starts a child it will contain, so that the host
// never forks itself. Forking a GUI process copies the page tables of its
// whole address space, with the toolkit and the web engine mapped, and stalls
// every other thread of it meanwhile; spawning shares the address space until
// the exec and copies nothing.
//
// The host spawns it with the child's streams, folder, environment, signal
// state and a process group of its own already in place, and two more
// descriptors: the report pipe at kReportDescriptor's number and the watchdog
// pipe right after it. The program then
//   - asks for SIGKILL when the host goes, and stops if it has gone already;
//   - starts the watchdog, which kills the whole group once the host has
//     armed it (by writing the group's id on the pipe) and the pipe closes;
//   - executes the child's program in its own place, so the child keeps this
//     process's id and leads the group.
// A step that fails is reported on the report pipe as a StartReport, and the
// program exits with 127; the pipe closes on a successful exec.
//
// Command line: <host pid> <report descriptor> <program> <arguments...>
#include <string_view>

namespace duvovu::platform {

inline constexpr std::string_view kContainedStartFile = "duvovu-contained-start";

enum class StartStage : int {
  host_gone = 1,  // the host ended before the child could be tied to it
  watchdog = 2,   // the watchdog could not be started
  exec = 3,       // the child's program could not be executed
};

struct StartReport {
  StartStage stage;
  int error;  // errno of the step
};

}  // namespace duvovu::platform
