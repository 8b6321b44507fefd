// SPDX-License-Identifier: Apache-2.0
// The download adapter with the real engine library beside the test binary
// and a real server on 127.0.0.1.
#include "Controller/DownloaderProxy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "FileSignChk/SelfProtectPolicy.h"
#include "platform/TextConv.h"
#include "support/LoopbackServer.h"
#include "support/LogCapture.h"
#include "support/TestEnv.h"

using namespace ksxtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The old value is copied before the change, because the pointer from getenv may not outlive a
    // later setenv. A null pszValue removes the variable, and an empty m_old records that it was
    // not set before, which differs from being set to an empty text.
    ScopedEnv(const char* pszName, const char* pszValue) : m_strName(pszName) {
        if (const char* p = std::getenv(pszName))
            m_old = p;
        if (pszValue != nullptr) {
            setenv(pszName, pszValue, 1);
        } else {
            unsetenv(pszName);
        }
    }
    // Nested guards on one variable unwind in reverse order: a test's own guard first returns to
    // what the fixture had set, then the fixture's guard returns to the state before the test.
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_strName.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_strName.c_str());
        }
    }

private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

std::string Narrow(const std::wstring& s) {
    return ksx::WideToNarrow(s);
}

// Polls up to 1500 times at 10 ms, about 15 seconds. The state is read once more after the loop,
// so a task that ends during the last sleep still counts.
bool WaitForEnd(const CDownloaderProxy& proxy) {
    for (int i = 0; i < 1500 && !proxy.IsTaskEnded(); ++i)
        std::this_thread::sleep_for(10ms);
    return proxy.IsTaskEnded() != 0;
}

// Gives each test a cache path of its own and starts it with XDG_CACHE_HOME unset. A test that
// downloads must point the variable at m_strCache before it calls Prepare, since the temporary
// paths are worked out there.
class DownloaderProxyTest : public testing::Test {
protected:
    void SetUp() override { m_strCache = UniquePath("cache"); }
    // Both settings are made outside any proxy object and would otherwise carry over into the next
    // test.
    void TearDown() override {
        CDownloaderProxy::SetEngineModuleForTesting(nullptr);
        ksx_sign::SetSelfProtectForTesting(-1);
    }

    // The worker's set-up up to a loaded library.
    void Prepare(CDownloaderProxy& proxy, int nIndex) {
        // The index has to be set before the paths are prepared, because the file name contains
        // it: index 3 gives QvSpdTestTmpFile3 followed by a dot and the process id. A proxy that
        // skips these steps refuses to load the library.
        proxy.ResetProxy();
        proxy.SetIndex(nIndex);
        proxy.PrepareTempPaths();
    }

    std::string m_strCache;
    // As a member it is in place before SetUp runs and is undone only after TearDown, so it
    // encloses the guards inside the test bodies.
    ScopedEnv m_cacheEnv{"XDG_CACHE_HOME", nullptr};
};

// In the user's cache, never in the runtime folder (usually a small file
// system in RAM) nor in a folder that every user shares.
TEST_F(DownloaderProxyTest, TempPathsArePerUser) {
    // The rows cover the choice of folder. An absolute cache path wins, even with HOME unset, and
    // its trailing slashes collapse into one; an unset or relative cache path falls back to .cache
    // under HOME.
    struct Case {
        const char* cache;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/var/cache/u7", "/home/u7", "/var/cache/u7/orlspeedtest/SpeedTest/"},
        {"/var/cache/u7//", nullptr, "/var/cache/u7/orlspeedtest/SpeedTest/"},
        {nullptr, "/home/u7", "/home/u7/.cache/orlspeedtest/SpeedTest/"},
        {"relative/dir", "/home/u7/", "/home/u7/.cache/orlspeedtest/SpeedTest/"},
    };
    // Set to a usable-looking folder, so that a path built from it would show up as a mismatch
    // below.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    for (const Case& c : cases) {
        ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        ScopedEnv home("HOME", c.home);
        CDownloaderProxy proxy;
        Prepare(proxy, 3);
        EXPECT_EQ(Narrow(proxy.GetTempFolderPath()), c.folder);
        EXPECT_EQ(Narrow(proxy.GetTempFilePath()),
                  c.folder + "QvSpdTestTmpFile3." + std::to_string(getpid()));
        // The static call works without a proxy and must name the same folder, as the clean-up
        // tests find the files through it.
        EXPECT_EQ(Narrow(CDownloaderProxy::GetTempFolder()), c.folder);
    }
}

TEST_F(DownloaderProxyTest, DownloadsIntoTheControllersFileWithTheSignedEngine) {
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    ScopedEnv cache("XDG_CACHE_HOME", m_strCache.c_str());
    ksx_sign::SetSelfProtectForTesting(1);
    // Twice the mebibyte that stays in the file, so the comparison below also shows that the file
    // was cut at 1048576 bytes while the log reports all 2097152.
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    LogCapture capture;
    std::string strFile;
    {
        // The proxy gets a block of its own so that whatever it logs while being destroyed is
        // still captured, and the file is read only once the proxy is gone.
        CDownloaderProxy proxy;
        Prepare(proxy, 3);
        ASSERT_TRUE(proxy.LoadDllGetFuncAddr());
        ASSERT_TRUE(proxy.CreateInitDownloader());
        ASSERT_TRUE(proxy.CreateInitDownloader());  // reuses the object
        proxy.DownloadFile(
            ksx::NarrowToWide(server.HttpUrl("/once/file/" + std::to_string(kSize))));
        EXPECT_NE(proxy.GetTaskId(), 0);
        ASSERT_TRUE(WaitForEnd(proxy));
        // Stopping a task that has already ended must be quiet: the check at the end finds no
        // "error" anywhere in the log. Without any task the same call logs error -4, as
        // EachFailureLogsItsLine shows.
        proxy.StopDownloadTask();
        // The path is copied out here because the proxy does not live to the end of the test.
        strFile = Narrow(proxy.GetTempFilePath());
    }
    std::string log = capture.Finish();
    EXPECT_EQ(strFile,
              m_strCache + "/orlspeedtest/SpeedTest/QvSpdTestTmpFile3." + std::to_string(getpid()));
    // The engine keeps the first mebibyte as a record of what came.
    EXPECT_TRUE(ReadFile(strFile) == LoopbackServer::Content(1 << 20));
    EXPECT_NE(log.find("CDownloaderProxy::OnDownloadFileSize: DownloadFileSize : " +
                       std::to_string(kSize)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CDownloaderProxy::OnDownloadPercentSpeed : "), std::string::npos);
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

TEST_F(DownloaderProxyTest, TheSpeedFollowsTheEngineUntilTheEnd) {
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    ScopedEnv cache("XDG_CACHE_HOME", m_strCache.c_str());
    CDownloaderProxy proxy;
    Prepare(proxy, 0);
    ASSERT_TRUE(proxy.LoadDllGetFuncAddr());
    // CreateInitDownloader is not called first: DownloadFile does that itself, so a loaded library
    // is all it needs.
    proxy.DownloadFile(ksx::NarrowToWide(server.HttpUrl("/once/rate/600000/300000")));
    std::uint32_t unMax = 0;
    while (!proxy.IsTaskEnded()) {
        // The highest reading is kept, since the speed is still zero before the first report and
        // one sample could miss the rise.
        unMax = std::max(unMax, proxy.GetSpeed());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(unMax, 100000u);
    // Later reports no longer move the speed the worker reads.
    std::uint32_t unLast = proxy.GetSpeed();
    // Adding 12345 makes the late report differ from the current speed whatever that is, so a
    // proxy that still accepted it would fail the next line.
    proxy.OnDownloadPercent(100, unLast + 12345);
    EXPECT_EQ(proxy.GetSpeed(), unLast);
}

TEST_F(DownloaderProxyTest, ARefusedConnectionEndsTheTaskAtSpeedZero) {
    ScopedEnv cache("XDG_CACHE_HOME", m_strCache.c_str());
    CDownloaderProxy proxy;
    Prepare(proxy, 1);
    ASSERT_TRUE(proxy.LoadDllGetFuncAddr());
    proxy.DownloadFile(
        ksx::NarrowToWide("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/file/1"));
    // A connection that fails has to end the task just as a finished download does; otherwise the
    // wait would run out and the test fail here.
    ASSERT_TRUE(WaitForEnd(proxy));
    EXPECT_EQ(proxy.GetSpeed(), 0u);
}

TEST_F(DownloaderProxyTest, DestroyingItMidDownloadStopsTheCallbacks) {
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    ScopedEnv cache("XDG_CACHE_HOME", m_strCache.c_str());
    // Held by pointer so that the test picks the moment of destruction, in the middle of the
    // transfer.
    auto proxy = std::make_unique<CDownloaderProxy>();
    Prepare(*proxy, 2);
    ASSERT_TRUE(proxy->LoadDllGetFuncAddr());
    proxy->DownloadFile(ksx::NarrowToWide(server.HttpUrl("/rate/10000000/1000000")));
    // Waits for the first reading, which comes once the stream has lasted
    // the engine's window.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (proxy->GetSpeed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Proves that reports were arriving before the proxy is destroyed. Without this the test could
    // pass on a download that never got going.
    EXPECT_GT(proxy->GetSpeed(), 0u);
    proxy.reset();  // a later callback would reach freed memory
    // Leaves time for a callback that was already under way to show itself.
    std::this_thread::sleep_for(100ms);
}

// Each case runs against a fresh proxy and lists the log lines it must cause. The lines are first
// looked up one by one, then all lines with the class prefix are counted, so an unexpected extra
// line fails as well.
TEST_F(DownloaderProxyTest, EachFailureLogsItsLine) {
    ScopedEnv cache("XDG_CACHE_HOME", m_strCache.c_str());
    const std::string kPrefix = "CDownloaderProxy::";
    struct Case {
        const char* name;
        void (*run)(CDownloaderProxy&);
        std::vector<std::string> lines;
    } cases[] = {
        {"engine missing",
         [](CDownloaderProxy& p) {
             // This name has no library behind it, so loading itself fails; the next case names
             // one that loads but lacks the engine's functions, which leads to a different line.
             CDownloaderProxy::SetEngineModuleForTesting(L"KSXDownloadMissing.dll");
             EXPECT_FALSE(p.LoadDllGetFuncAddr());
         },
         {"LoadDllGetFuncAddrCDownloadService::Start() Fail to load KSXDownload.dll"}},
        {"no exports",
         [](CDownloaderProxy& p) {
             CDownloaderProxy::SetEngineModuleForTesting(L"KSXSignTest.dll");
             EXPECT_FALSE(p.LoadDllGetFuncAddr());
         },
         {"LoadDllGetFuncAddrCDownloadService::Start() Fail to call ::GetProcAddress()"}},
        {"not loaded",
         [](CDownloaderProxy& p) { EXPECT_FALSE(p.CreateInitDownloader()); },
         {"CreateInitDownloaderCreate downloader failed!"}},
        {"no engine at download time",
         [](CDownloaderProxy& p) { p.DownloadFile(L"http://127.0.0.1:1/f"); },
         {"CreateInitDownloaderCreate downloader failed!",
          "DownloadFileCDownloadService::DownloadDBFile() m_pKSXDownloader is NULL"}},
        {"empty address",
         [](CDownloaderProxy& p) {
             // The library loads properly here, so the only thing left to fail is the empty
             // address.
             ASSERT_TRUE(p.LoadDllGetFuncAddr());
             p.DownloadFile(L"");
         },
         {"DownloadFileCDownloadService::DownloadDBFile() download url is empty"}},
        {"task refused",
         [](CDownloaderProxy& p) {
             ASSERT_TRUE(p.LoadDllGetFuncAddr());
             // The engine refuses this scheme: StartTask answers -1 and the task id stays 0, so
             // there is no task to wait for.
             p.DownloadFile(L"gopher://127.0.0.1/f");
             EXPECT_EQ(p.GetTaskId(), 0);
         },
         {"StartDownloadTaskCDownloadService::StartDownloadTask() StartTask error: -1"}},
        {"no task to stop",
         [](CDownloaderProxy& p) {
             ASSERT_TRUE(p.LoadDllGetFuncAddr());
             ASSERT_TRUE(p.CreateInitDownloader());
             // The engine object exists but no task was started, so neither the proxy's own task
             // nor number 99 can be found, and each call logs -4.
             p.StopDownloadTask();
             p.StopDownload(99);
         },
         {"StopDownloadTaskStopTask error: -4", "StopDownloadStopTask error: -4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        {
            CDownloaderProxy proxy;
            Prepare(proxy, 0);
            c.run(proxy);
            // After every failure the speed must read zero, so that no reading is taken for a
            // measurement.
            EXPECT_EQ(proxy.GetSpeed(), 0u);
        }
        // Undone after each case and not just in TearDown, because the later cases need the real
        // engine again.
        CDownloaderProxy::SetEngineModuleForTesting(nullptr);
        std::string log = capture.Finish();
        std::size_t nLines = 0;
        for (const std::string& line : c.lines) {
            // In these lines the method name and the message follow each other without a
            // separator, and the expected texts are written the same way.
            EXPECT_NE(log.find(kPrefix + line), std::string::npos) << log;
        }
        // Counts the occurrences of the prefix, moving on by one character after each hit. The
        // case without an engine at download time, for example, must reach exactly 2.
        for (std::size_t at = log.find(kPrefix); at != std::string::npos;
             at = log.find(kPrefix, at + 1))
            ++nLines;
        EXPECT_EQ(nLines, c.lines.size()) << log;
    }
}

// Prepare is left out on purpose, so the proxy has no temporary folder. Loading then returns false
// without logging a line of its own.
TEST_F(DownloaderProxyTest, NothingIsLoadedWithoutATempFolder) {
    LogCapture capture;
    CDownloaderProxy proxy;
    EXPECT_FALSE(proxy.LoadDllGetFuncAddr());
    EXPECT_EQ(capture.Finish().find("CDownloaderProxy::"), std::string::npos);
}

// Replaces the permissions with access for the owner alone, whatever the umask gave.
// DeleteTempFiles leaves a folder alone when others can read it, so the tests that expect
// deletions depend on this.
fs::path MakePrivateFolder(const std::string& stem) {
    fs::path dir = UniquePath(stem);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
}

TEST(DeleteTempFilesTest, RemovesPlainFilesAndLeavesSubFolders) {
    fs::path dir = MakePrivateFolder("SpeedTest");
    fs::create_directories(dir / "keep");
    for (int i = 0; i < 5; ++i)
        WriteFile((dir / ("QvSpdTestTmpFile" + std::to_string(i))).string(), "x");
    WriteFile((dir / "other.txt").string(), "y");
    WriteFile((dir / "keep" / "inner").string(), "z");
    fs::path outside = WriteTempFile("outside", "kept");
    // The link lies in the folder but points to a file outside it, which shows whether a deletion
    // follows links.
    fs::create_symlink(outside, dir / "link");

    DeleteTempFiles(ksx::NarrowToWide((dir / "QvSpdTestTmpFile[!]*").string()).c_str());
    EXPECT_TRUE(fs::exists(dir / "QvSpdTestTmpFile0"));  // nothing matched
    // The star takes any run of characters and the question mark exactly one: in QvSpdTestTmpFile4
    // they stand for "TestTmpFil" and "e". QvSpdTestTmpFile3 lacks the final 4 and stays.
    DeleteTempFiles(ksx::NarrowToWide((dir / "QvSpd*?4").string()).c_str());
    EXPECT_FALSE(fs::exists(dir / "QvSpdTestTmpFile4"));
    EXPECT_TRUE(fs::exists(dir / "QvSpdTestTmpFile3"));

    DeleteTempFiles(ksx::NarrowToWide((dir / "*").string()).c_str());
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        left.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep", "keep/inner"}));
    EXPECT_EQ(ReadFile(outside), "kept");  // the link went, not its target

    // A missing folder and a null pattern must both be accepted without effect; getting past these
    // two calls is the whole check.
    DeleteTempFiles(ksx::NarrowToWide((dir / "missing" / "*").string()).c_str());
    DeleteTempFiles(nullptr);
}

// Each process downloads into files of its own; the clean-up of one leaves
// the files of another process that still runs.
TEST(DeleteTempFilesTest, TheFilesOfAnotherRunningProcessStay) {
    struct Case {
        const char* pszName;
        int nOwner;
    };
    // An owner is reported only for the full form of stem, index, dot and digits. No dot, no
    // index, no digits, a letter after the digits or another stem each give 0.
    for (const Case& c : {Case{"QvSpdTestTmpFile3.1234", 1234}, Case{"QvSpdTestTmpFile3", 0},
                          Case{"QvSpdTestTmpFile.12", 0}, Case{"QvSpdTestTmpFile0.", 0},
                          Case{"QvSpdTestTmpFile0.12x", 0}, Case{"Other0.12", 0}}) {
        EXPECT_EQ(TempFileOwner(ksx::NarrowToWide(c.pszName)), c.nOwner) << c.pszName;
    }

    const std::string strCache = UniquePath("cache");
    ScopedEnv cache("XDG_CACHE_HOME", strCache.c_str());
    // Asked for only after the cache variable is set, so that the folder lies under this test's
    // own cache path.
    const fs::path dir = Narrow(CDownloaderProxy::GetTempFolder());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    // A process that has ended: a child, waited for.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    // The child leaves through _exit, which runs neither the destructors nor the exit handlers it
    // shares with the test process.
    if (gone == 0)
        _exit(0);
    // Until it is waited for, an ended child still holds its process id and could pass for a
    // running process.
    waitpid(gone, nullptr, 0);
    const std::string strSelf = std::to_string(getpid());
    // The flag says whether the file must survive. Process 1 serves as the foreign owner because
    // it runs as long as the system does.
    const std::vector<std::pair<std::string, bool>> files = {
        {"QvSpdTestTmpFile0." + strSelf, false},                   // this process's
        {"QvSpdTestTmpFile0." + std::to_string(gone), false},      // an ended one's
        {"QvSpdTestTmpFile0", false},                              // an older program's
        {"QvSpdTestTmpFile0.1", true},                             // a running process's
        {"other.txt", true},
    };
    for (const auto& [name, kept] : files)
        WriteFile((dir / name).string(), "x");
    // Takes no path and finds the folder through the same environment, which is why the variable
    // must still be set here.
    DeleteMeasurementTempFiles();
    for (const auto& [name, kept] : files)
        EXPECT_EQ(fs::exists(dir / name), kept) << name;
}

// The folder is checked as the engine checks it: a temporary folder that is
// a link (or not this user's private folder) is not emptied.
TEST(DeleteTempFilesTest, AFolderThatIsNotPrivateIsLeftAlone) {
    fs::path target = MakePrivateFolder("target");
    WriteFile((target / "precious").string(), "p");
    fs::path link = UniquePath("SpeedTest");
    fs::create_directory_symlink(target, link);
    fs::path open = MakePrivateFolder("open");
    // Adds to the existing permissions instead of replacing them: 0700 becomes 0705, so the folder
    // still belongs to this user but others can list it.
    fs::permissions(open, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    WriteFile((open / "QvSpdTestTmpFile0").string(), "x");

    // The link is itself the folder part of the pattern. Its target is private and would be
    // emptied if named directly, so only the link can be the reason that "precious" stays.
    DeleteTempFiles(ksx::NarrowToWide(link.string() + "/*").c_str());
    DeleteTempFiles(ksx::NarrowToWide(open.string() + "/*").c_str());
    EXPECT_TRUE(fs::exists(target / "precious"));
    EXPECT_TRUE(fs::exists(open / "QvSpdTestTmpFile0"));
}

}  // namespace
