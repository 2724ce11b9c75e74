#pragma once

namespace programs {

// The exit codes of both programs. A non-zero code always comes with one line on standard
// error that says why.
enum ExitCode : int {
    kExitSuccess = 0,
    // The work could not be done: the registry refused a read or a write, a file is not well
    // formed (the event-log viewer), an event exists but cannot be read.
    kExitFailure = 1,
    // The command line was refused before anything was touched: an unknown option or
    // command, a missing or malformed value, a value outside what can be stored.
    kExitUsage = 2,
    // What the command names does not exist or cannot be opened: an unknown event number,
    // an event-log file that is missing or held open by another program.
    kExitNotFound = 3,
};

}  // namespace programs
