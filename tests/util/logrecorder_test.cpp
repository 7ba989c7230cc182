// The exchange log recorded into a rotating file: the lines in order after
// a date line per session, the rotation, lines on disk even when the
// process dies at once, and a folder that cannot be written.

#include "util/logrecorder.h"
#include "util/sysutil.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LogRecorder, SessionsAppendTheirLinesAfterADateLine)
{
    TempDir dir;
    const std::string path = dir.File("logs/exchange.log"); // the folder is made
    for (const char* session : {"a", "b"}) {
        TLogRecorder recorder(path);
        recorder.Append(std::string("06:40:01:002 [COM1] << 01 11 C0 2C ") + session);
        recorder.Append("Прибор не отвечает");
        recorder.Flush();
        EXPECT_EQ(recorder.Problem(), "");
    }
    const std::vector<std::string> lines = Lines(dir.Read("logs/exchange.log"));
    ASSERT_EQ(lines.size(), 6u);
    for (size_t at : {0u, 3u})
        EXPECT_EQ(lines[at].rfind("=== ", 0), 0u) << lines[at];
    EXPECT_EQ(lines[1], "06:40:01:002 [COM1] << 01 11 C0 2C a");
    EXPECT_EQ(lines[2], "Прибор не отвечает");
    EXPECT_EQ(lines[4], "06:40:01:002 [COM1] << 01 11 C0 2C b");
}

TEST(LogRecorder, RotatesBeyondItsLimitKeepingTheNewestFiles)
{
    TempDir dir;
    const std::string path = dir.File("exchange.log");
    {
        TLogRecorder recorder(path, 200, 2);
        for (int i = 0; i < 100; ++i) {
            recorder.Append(Format("line %03d of the exchange log", i)); // 28 bytes with its end
            recorder.Flush();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".3"));
    // Each rotated file just reached the limit: 7 lines of 29 bytes.
    for (const char* name : {"exchange.log.1", "exchange.log.2"}) {
        const size_t size = dir.Read(name).size();
        EXPECT_GE(size, 200u) << name;
        EXPECT_LT(size, 200u + 29u) << name;
    }
    // The three files hold the newest lines in order, up to the last one.
    std::vector<std::string> kept = Lines(dir.Read("exchange.log.2"));
    for (const char* name : {"exchange.log.1", "exchange.log"})
        for (const std::string& line : Lines(dir.Read(name)))
            kept.push_back(line);
    ASSERT_EQ(kept.size(), 7u + 7u + 3u);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], Format("line %03d of the exchange log", int(83 + i)));
}

TEST(LogRecorder, LinesReachTheFileBeforeAProcessIsKilled)
{
    TempDir dir;
    const std::string path = dir.File("exchange.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* recorder = new TLogRecorder(path);
        recorder->Append("the last line before the crash");
        usleep(300000);
        raise(SIGKILL); // no destructor, no flush
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> lines = Lines(dir.Read("exchange.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "the last line before the crash");
}

TEST(LogRecorder, AFolderThatCannotBeWrittenIsSaidOnce)
{
    TempDir dir;
    dir.Write("plain", "a file where the folder should be");
    TLogRecorder recorder(dir.File("plain/exchange.log"));
    recorder.Append("lost");
    recorder.Flush();
    EXPECT_EQ(recorder.Problem().rfind("Журнал обмена не записывается в файл " + dir.File("plain/exchange.log") + ": ",
                                       0),
              0u)
        << recorder.Problem();
}

} // namespace
