/*
 * Runs short cmd commands through ChildProcess and checks what comes back: captured output and
 * errors, exit code, start errors, and the end of a child that would otherwise wait on. The output
 * files lie in the test case's temporary directory, so the paths can only be built while a test
 * case is running. Each test checks Started() first, because the later results mean something else
 * when there is no process.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "mendwell/UniqueHandle.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/IsolatedMachineState.h"

// The runner against the system's command interpreter, in the test case's own directory.
namespace {

using testsupport::ChildProcess;

const DWORD kPatienceMs = 30000;  // far beyond a passing run

std::string InTemp(const char* name) { return testsupport::IsolatedMachineState::TempDir() + name; }

}  // namespace

TEST(ChildProcess, OutputAndErrorsGoToTheirFilesAndTheExitCodeComesBack) {
    struct Row {
        const char* name;
        const char* command;
        bool errorsWithOutput;
        const char* output;  // what the output file holds, line ends as written
        const char* errors;
        DWORD exitCode;
    };
    // cmd echoes the space that stands before 1>&2, hence "err " with a trailing space in the
    // expected text.
    const Row rows[] = {
        {"output only", "cmd /c echo out", false, "out\r\n", "", 0},
        {"errors apart", "cmd /c echo err 1>&2", false, "", "err \r\n", 0},
        {"errors with the output", "cmd /c echo err 1>&2", true, "err \r\n", "", 0},
        {"an exit code", "cmd /c exit 7", false, "", "", 7},
    };
    // The rows share out.txt and err.txt, so each start must also empty what an earlier row left:
    // the second row expects no output although the first wrote "out".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty error path sends the errors to the output file, and Errors() is then empty.
        ChildProcess child(row.command, InTemp("out.txt"),
                           row.errorsWithOutput ? std::string() : InTemp("err.txt"), {});
        ASSERT_TRUE(child.Started()) << child.StartError();
        EXPECT_EQ("", child.StartError());
        EXPECT_NE(0u, child.Id());
        EXPECT_EQ(row.exitCode, child.WaitForExit(kPatienceMs));
        EXPECT_EQ(row.output, child.Output());
        EXPECT_EQ(row.errors, child.Errors());
    }
}

TEST(ChildProcess, TheVariableAndTheDirectoryAreTheChildsOnly) {
    ChildProcess::Options options;
    options.directory = testsupport::IsolatedMachineState::TempDir();
    options.variableName = "MENDWELL_CHILD_PROCESS_TEST";
    options.variableValue = "for the child";
    // No space before the &, or echo would print it after the value and the comparison below would
    // fail.
    ChildProcess child("cmd /c echo %MENDWELL_CHILD_PROCESS_TEST%& cd", InTemp("out.txt"),
                       InTemp("err.txt"), options);
    ASSERT_TRUE(child.Started()) << child.StartError();
    ASSERT_EQ(0u, child.WaitForExit(kPatienceMs));
    std::string directory = options.directory;
    directory.pop_back();  // cd prints no trailing backslash
    EXPECT_EQ("for the child\r\n" + directory + "\r\n", child.Output());
    // With no buffer the call returns the size needed, which is at least 1 for a variable that
    // exists, so 0 means it is not set here.
    EXPECT_EQ(0u, GetEnvironmentVariableA("MENDWELL_CHILD_PROCESS_TEST", nullptr, 0))
        << "the variable stayed in this process";
}

TEST(ChildProcess, AFailedStartSaysWhichStepFailed) {
    struct Row {
        const char* name;
        const char* command;
        std::string outPath;
        bool filesFailed;
        const char* errorStart;
    };
    // The expected texts stop before the error number, and the check below compares only the start
    // of the message.
    const Row rows[] = {
        {"no such program", "\"C:\\no such folder\\no such program.exe\"", InTemp("out.txt"), false,
         "cannot run \"C:\\no such folder\\no such program.exe\" (error "},
        {"no folder for the output", "cmd /c echo out", "C:\\no such folder\\out.txt", true,
         "cannot make the child's standard handles (error "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess child(row.command, row.outPath, InTemp("err.txt"), {});
        EXPECT_FALSE(child.Started());
        EXPECT_EQ(row.filesFailed, child.FilesFailed());
        EXPECT_EQ(0u, child.StartError().find(row.errorStart)) << child.StartError();
        EXPECT_EQ(nullptr, child.Handle());
        // A child that never started gives the same value as a wait that timed out, so callers
        // need Started() to tell the two apart.
        EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), child.WaitForExit(0));
    }
}

// A child that waits for a line on a pipe nobody writes to runs until it is killed.
TEST(ChildProcess, KillEndsARunningChildAndTheObjectKillsOneStillRunning) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    const mendwell::UniqueHandle input(readEnd);
    // Held open until the test ends: if the last write end closed, the child would read end of
    // file and finish by itself instead of waiting.
    const mendwell::UniqueHandle unwritten(writeEnd);
    ChildProcess::Options options;
    options.input = input.get();

    ChildProcess killed("cmd /c set /p line=", InTemp("out.txt"), InTemp("err.txt"), options);
    ASSERT_TRUE(killed.Started()) << killed.StartError();
    EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), killed.WaitForExit(200)) << "it waits";
    killed.Kill(5);
    // A zero wait is enough because the exit code must already be there when Kill returns.
    EXPECT_EQ(5u, killed.WaitForExit(0));

    // Declared outside the block so that the duplicated handle outlives the ChildProcess; the
    // process's end and exit code can then still be read after the object has closed its own
    // handle.
    mendwell::UniqueHandle process;
    {
        ChildProcess left("cmd /c set /p line=", InTemp("out2.txt"), InTemp("err2.txt"), options);
        ASSERT_TRUE(left.Started()) << left.StartError();
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), left.Handle(), GetCurrentProcess(),
                                    &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
        process.reset(copy);
    }
    // The zero timeout also checks that the destructor returns only after the process has ended,
    // not merely after asking it to end.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 0)) << "ended when the object went";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
    // 99 is the exit code the destructor gives a child it has to kill.
    EXPECT_EQ(99u, code);
}
