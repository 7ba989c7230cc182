/*
 * Tests a key/value store kept in a JSON file, whose path each TRegistry takes from the
 * ZT_REGISTRY environment variable; the fixture sets it before any store is made. Most tests write
 * through one TRegistry and then check the file itself, or read it back through a fresh store
 * pointed at a copy, so the values seen come from disk and not from memory. They cover typed
 * values and case-insensitive names, type mismatches, deletion, damaged or unreadable files,
 * entries the store does not understand, atomic saves, and concurrent writers in threads and in
 * forked processes.
 */
#include "util/registry.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a registry file of its own in a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    // Runs before each test, so every store made in the test body already sees the fresh folder
    // and the ZT_REGISTRY value.
    void SetUp() override
    {
        // The process id and the test name keep separate runs of this binary, and the tests within
        // it, from sharing one folder.
        dir_ = fs::temp_directory_path() /
               ("zt-registry-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that ended before its TearDown, so files such as
        // set-aside copies are not counted twice.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The file is not created here; the first save makes it, and the damaged-file tests write
        // it themselves before making a store.
        file_ = (dir_ / "registry.json").string();
        ::setenv("ZT_REGISTRY", file_.c_str(), 1);
    }
    // Removes the store file, its lock, any copies and any set-aside damaged files together.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string file_;
};

// The key path keeps its leading backslash; the saved JSON holds the same key without it, as the
// later tests read it back.
const char* kKey = "\\Software\\Selvar\\RAZevedavureva\\ChanelSetup";

}  // namespace

TEST_F(RegistryTest, TypedValuesSurviveANewProcessView)
{
    {
        TRegistry reg;
        // Opening without create fails on a key that does not exist yet; the second call creates
        // it.
        ASSERT_FALSE(reg.OpenKey(kKey, false));
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("Speed", 19200);
        reg.WriteString("Name", "ttyUSB0");
        reg.WriteInteger("Negative", -5);
    }
    // The file is the truth: read it back through a fresh store by copying
    // it to another path.
    const std::string copy = (dir_ / "copy.json").string();
    fs::copy_file(file_, copy);
    ::setenv("ZT_REGISTRY", copy.c_str(), 1);
    TRegistry reg;
    // Key paths and value names are matched whatever their letter case, so the lower-case
    // spellings find what was written.
    ASSERT_TRUE(reg.OpenKey("\\software\\selvar\\razevedavureva\\chanelsetup", false));
    EXPECT_EQ(reg.ReadInteger("Speed"), 19200);
    EXPECT_EQ(reg.ReadString("name"), "ttyUSB0");
    // A stored negative number comes back as itself, not as the default.
    EXPECT_EQ(reg.ReadIntegerDef("Negative", 0), -5);
    EXPECT_EQ(reg.GetDataType("Speed"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataType("Name"), TRegDataType::rdString);
    // An absent name gives rdUnknown rather than an exception.
    EXPECT_EQ(reg.GetDataType("Missing"), TRegDataType::rdUnknown);
}

TEST_F(RegistryTest, AValueOfAnotherTypeReadsAsAbsent)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("AutoRequest", "1");
    // The text "1" is not converted: the defaulting read returns 7, and the plain read throws
    // instead.
    EXPECT_EQ(reg.ReadIntegerDef("AutoRequest", 7), 7);
    EXPECT_THROW(reg.ReadInteger("AutoRequest"), Exception);
    EXPECT_EQ(reg.ReadStringDef("Absent", "def"), "def");
    reg.WriteInteger("AutoRequest", 1);  // a rewrite changes the type
    EXPECT_EQ(reg.ReadIntegerDef("AutoRequest", 7), 1);
    // After the integer rewrite, a string read of the same name falls back to its default.
    EXPECT_EQ(reg.ReadStringDef("AutoRequest", "s"), "s");
}

TEST_F(RegistryTest, DeleteValueAndKey)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("A", 1);
    // The result is true only when the value existed, so a second delete of the same name returns
    // false.
    EXPECT_TRUE(reg.DeleteValue("A"));
    EXPECT_FALSE(reg.DeleteValue("A"));
    // Deleting an ancestor key removes kKey along with it.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Selvar"));
    EXPECT_FALSE(reg.KeyExists(kKey));
}

TEST_F(RegistryTest, ACorruptFileReadsEmptyAndIsKeptAside)
{
    {
        // The damaged text is on disk before the store is made, so its first load meets it.
        std::ofstream out(file_);
        out << "{ this is not json";
    }
    TRegistry reg;
    // The damaged file loads as empty: the key is absent until created, and the write then saves a
    // valid file.
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Speed", 9600);
    int aside = 0;
    // Exactly one file with the set-aside prefix must exist, holding the damaged bytes unchanged.
    for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().find("registry.json.corrupt-") == 0) {
            ++aside;
            std::ifstream in(entry.path());
            std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content, "{ this is not json");
        }
    EXPECT_EQ(aside, 1);
    // LoadProblem is static and reports the name the damaged file was kept under.
    EXPECT_NE(TRegistry::LoadProblem().find("registry.json.corrupt-"), std::string::npos);
}

TEST_F(RegistryTest, AFileThatCannotBeRead_IsNeverWrittenAndTheProblemIsTold)
{
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Make;
        // Under euid 0 permission bits do not stop reading, so that case would load normally and
        // is skipped.
        bool NeedsUnprivileged;
    } cases[] = {
        {"directory", [](const std::string& path) { fs::create_directory(path); }, false},
        {"FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, false},
        {"no read permission",
         [](const std::string& path) {
             // Valid content with only write permission, so the failure comes from reading and not
             // from parsing.
             std::ofstream(path) << R"({"\\Keep": {"A": {"type": "integer", "value": 1}}})";
             fs::permissions(path, fs::perms::owner_write);
         },
         true},
    };
    int index = 0;
    for (const auto& c : cases) {
        if (c.NeedsUnprivileged && ::geteuid() == 0)
            continue;
        // The index grows only for cases that run, giving each its own path case0, case1 and so
        // on.
        const std::string path = (dir_ / ("case" + std::to_string(index++))).string();
        ::setenv("ZT_REGISTRY", path.c_str(), 1);
        c.Make(path);
        // lstat does not follow links; the inode and modification time are recorded to prove later
        // that the entry was neither replaced nor rewritten.
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0) << c.Name;
        {
            TRegistry reg;
            // Opening and writing still succeed; the values live only in this session's memory.
            ASSERT_TRUE(reg.OpenKey(kKey, true)) << c.Name;
            EXPECT_NO_THROW(reg.WriteInteger("Speed", 9600)) << c.Name;
            EXPECT_EQ(reg.ReadIntegerDef("Speed", 0), 9600) << c.Name << ": the session keeps its changes";
        }
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << c.Name << ": still in place";
        // A changed inode would mean a new file was renamed over the path; a changed time would
        // mean it was written in place.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.Name;
        EXPECT_EQ(after.st_mtime, before.st_mtime) << c.Name;
        const std::string problem = TRegistry::LoadProblem();
        // The problem text must name the path that could not be read.
        EXPECT_NE(problem.find(path), std::string::npos) << c.Name << ": " << problem;
        int others = 0;
        for (const auto& entry : fs::directory_iterator(dir_))
            others += entry.path().string().rfind(path, 0) == 0 && entry.path().string() != path;
        EXPECT_EQ(others, 0) << c.Name << ": nothing renamed aside or written beside it";
    }
}

TEST_F(RegistryTest, ValuesOfAnUnknownType_StayInTheFileAcrossASave)
{
    // Entries the store cannot use: an unknown type, a number that reads as absent, a bare number
    // and a top-level non-object.
    const nlohmann::json original = nlohmann::json::parse(R"({
        "Software\\Selvar\\RAZevedavureva\\ChanelSetup": {
            "Blob": {"type": "binary", "value": "AAEC"},
            "Huge": {"type": "integer", "value": 5000000000},
            "Bare": 5,
            "Speed": {"type": "integer", "value": 19200}
        },
        "Stray": 7
    })");
    // Written raw before any store exists, so the first load parses exactly this JSON.
    std::ofstream(file_) << original.dump();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, false));
        // The oversized integer reads as absent, giving the default -1.
        EXPECT_EQ(reg.ReadIntegerDef("Huge", -1), -1);
        EXPECT_EQ(reg.GetDataType("Blob"), TRegDataType::rdUnknown);
        EXPECT_EQ(reg.ReadInteger("Speed"), 19200);
        // This write saves the whole file, so the unknown entries must survive it.
        reg.WriteInteger("Speed", 9600);
    }
    std::ifstream in(file_);
    const nlohmann::json saved = nlohmann::json::parse(in);
    const auto& key = saved.at("Software\\Selvar\\RAZevedavureva\\ChanelSetup");
    const auto& was = original.at("Software\\Selvar\\RAZevedavureva\\ChanelSetup");
    // Each unusable entry must compare equal to its original JSON after the save.
    for (const char* name : {"Blob", "Huge", "Bare"})
        EXPECT_EQ(key.at(name), was.at(name)) << name;
    EXPECT_EQ(key.at("Speed").at("value"), 9600);
    EXPECT_EQ(saved.at("Stray"), 7);
    // Entries the store does not understand are not reported as a load problem.
    EXPECT_EQ(TRegistry::LoadProblem(), "");
}

TEST_F(RegistryTest, WritesAreAtomicAndLeaveNoTemporaries)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    for (int i = 0; i < 20; ++i)
        reg.WriteInteger("N", i);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        files += entry.path().filename() != "registry.json.lock"; // the writers' lock
    EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            TRegistry reg;
            // The result is not checked here; a failure would show as missing names in the final
            // count.
            reg.OpenKey(kKey, true);
            for (int i = 0; i < kWrites; ++i)
                reg.WriteInteger("T" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    for (auto& th : threads)
        th.join();
    const std::string copy = (dir_ / "copy.json").string();
    fs::copy_file(file_, copy);
    ::setenv("ZT_REGISTRY", copy.c_str(), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // 4 threads times 25 distinct names gives 100 values, all of which must reach the file.
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<size_t>(kThreads * kWrites));
}

namespace {

// Runs `body` in a child process (another program on the same store) and
// waits for it; true when it ended normally with status 0.
bool InOtherProgram(const std::function<void()>& body)
{
    // _exit skips atexit handlers and static destructors copied from the test process, so the
    // child runs no test-framework shutdown of its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            // An exception from the body ends the child with status 1, making the result false.
            body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has WIFEXITED false, so it also counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lists full paths of the damaged files kept aside in the folder.
std::vector<std::string> Aside(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find("registry.json.corrupt-") == 0)
            names.push_back(entry.path().string());
    return names;
}

} // namespace

// Two programs on one store: a write reads the file again under the lock,
// so neither writes back the other's stale view.
TEST_F(RegistryTest, TwoProgramsOnOneStore_LoseNoUpdate)
{
    // Its in-memory view is loaded before the child writes, so it lacks the key the child adds;
    // saving that view unchanged would drop the child's value.
    TRegistry mine; // loaded before the other program writes
    ASSERT_TRUE(InOtherProgram([] {
        TRegistry other;
        other.OpenKey("\\Other", true);
        other.WriteInteger("X", 1);
    }));
    ASSERT_TRUE(mine.OpenKey("\\Mine", true));
    mine.WriteInteger("Y", 2);
    std::ifstream in(file_);
    const nlohmann::json saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved.at("Other").at("X").at("value"), 1);
    EXPECT_EQ(saved.at("Mine").at("Y").at("value"), 2);
}

// Started at once on a damaged store, the programs keep the damaged
// original aside once, under a name of its own; it is never lost.
TEST_F(RegistryTest, TwoStartsOnADamagedStore_KeepTheOriginalOnce)
{
    // Ten rounds give the race between the two starting processes several chances to go wrong.
    for (int round = 0; round < 10; ++round) {
        // Clears the previous round's copy so each round's count starts from zero.
        for (const std::string& name : Aside(dir_))
            fs::remove(name);
        // Each round's content differs, so the kept copy proves it came from this round.
        std::ofstream(file_) << "{ damaged " << round;
        std::vector<pid_t> pids;
        for (int p = 0; p < 2; ++p) {
            const pid_t pid = ::fork();
            // Each child loads the damaged file, writes one value and leaves with _exit, skipping
            // the parent's test shutdown.
            if (pid == 0) {
                TRegistry reg;
                reg.OpenKey("\\K", true);
                reg.WriteInteger("P", p);
                ::_exit(0);
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
        const std::vector<std::string> aside = Aside(dir_);
        // Two processes loading the same damaged file must together leave exactly one copy.
        ASSERT_EQ(aside.size(), 1u) << round;
        std::ifstream in(aside[0]);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "{ damaged " + std::to_string(round));
    }
}

// A store damaged while the program runs is reported by the next write,
// which keeps the damaged file aside and writes the program's values.
TEST_F(RegistryTest, DamagedWhileRunning_IsReportedAndTheValuesKept)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Speed", 9600);
    // Damages the file behind the store's back after a successful save.
    std::ofstream(file_) << "garbage";
    try {
        // This write must throw an Exception whose text says the file was damaged and kept;
        // reaching the next line means it was not reported.
        reg.WriteInteger("Port", 5);
        ADD_FAILURE() << "not reported";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("был повреждён и сохранён как"), std::string::npos) << e.what();
    }
    // One damaged copy is kept, and the new file holds both the earlier value and the new one.
    EXPECT_EQ(Aside(dir_).size(), 1u);
    std::ifstream in(file_);
    const nlohmann::json saved = nlohmann::json::parse(in);
    const auto& key = saved.at("Software\\Selvar\\RAZevedavureva\\ChanelSetup");
    EXPECT_EQ(key.at("Speed").at("value"), 9600);
    EXPECT_EQ(key.at("Port").at("value"), 5);
}

// A store whose folder cannot be made never stops the program: it runs,
// keeps its values for the session and says once why they are not kept.
TEST_F(RegistryTest, FolderThatCannotBeMade_IsToldWithItsCause)
{
    // A regular file named plain makes the folder path below it impossible to create.
    std::ofstream(dir_ / "plain") << "a file, not a folder";
    const std::string path = (dir_ / "plain" / "zt" / "registry.json").string();
    ::setenv("ZT_REGISTRY", path.c_str(), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // Unlike the protected store, where a write throws, this case never throws, and the value is
    // kept in memory.
    EXPECT_NO_THROW(reg.WriteInteger("Speed", 9600));
    EXPECT_EQ(reg.ReadIntegerDef("Speed", 0), 9600);
    const std::string problem = TRegistry::LoadProblem();
    // The problem text carries both the general notice and the system's cause.
    EXPECT_NE(problem.find("Настройки программы не будут сохраняться"), std::string::npos) << problem;
    EXPECT_NE(problem.find("не является каталогом"), std::string::npos) << problem;
}

// A store file the user protected is not written; opening a key in it
// never fails (the program is told why its settings are not kept), and a
// write reports its failure while the session keeps the value.
TEST_F(RegistryTest, ProtectedStore_OpensKeysAndTellsWhy)
{
    std::ofstream(file_) << R"({"\\Keep": {"A": {"type": "integer", "value": 1}}})";
    // Read-only for everyone, so the store can read it but not save to it.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(kKey, true));
        // The write throws, yet the session still keeps the value it was given.
        EXPECT_THROW(reg.WriteInteger("Speed", 9600), Exception);
        EXPECT_EQ(reg.ReadIntegerDef("Speed", 0), 9600);
    }
    const std::string problem = TRegistry::LoadProblem();
    EXPECT_NE(problem.find("Настройки программы не будут сохраняться"), std::string::npos) << problem;
    // The cause is the permission text that SysErrorMessage gives for EACCES.
    EXPECT_NE(problem.find("нет прав доступа"), std::string::npos) << problem;
    std::ifstream in(file_);
    // The protected file still holds its original value.
    EXPECT_EQ(nlohmann::json::parse(in).at("\\Keep").at("A").at("value"), 1);
}
