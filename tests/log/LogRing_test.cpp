// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "LogChild.h"
#include "LogRing.h"
#include "LogViewOptions.h"
#include "log/LogChannelNames.h"
#include "log/LogDeviceSharedMem.h"
#include "log/LogRingFilter.h"
#include "log/LogRingLayout.h"
#include "log/LogRingReserve.h"
#include "platform/FileMapping.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/TextConv.h"
#include "support/TestEnv.h"

using namespace ksx_core_log;
using ksxlogview::CLogRing;

namespace {

TEST(LogRingFilter, EntriesSidesAndStars) {
    struct Case {
        const char* filter;
        const char* module;
        const char* base;
        bool passes;
    } cases[] = {
        {"Unknown_MainWnd", "Unknown", "MainWnd", true},
        {"Unknown_MainWnd", "unknown", "MAINWND", true},
        {"Unknown_MainWnd", "Lib", "MainWnd", false},
        {"Unknown_MainWnd", "Unknown", "MainWndX", false},
        {"Unknown_MainWnd", "Unknown", "Main", false},
        {"*_*", "Lib", "CompoundDoc", true},
        {"*_*", "", "CompoundDoc", false},
        {"Lib_*;Unknown_NetAddrProvider", "Unknown", "NetAddrProvider", true},
        {"Lib_*;Unknown_NetAddrProvider;", "Lib", "x", true},
        {"Lib_*;", "Unknown", "x", false},
        {"*_LogPrint_test", "Lib", "LogPrint_test", true},
        {"", "Lib", "x", false},
        {"LibCompoundDoc", "Lib", "CompoundDoc", false},
        {"_*", "Lib", "x", false},
        {"Lib_", "Lib", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_ring_filter_matches(c.filter, std::strlen(c.filter) + 1, c.module, c.base),
                  c.passes)
            << c.filter << " / " << c.module << "_" << c.base;
    }
    // The filter ends at its size even without a NUL.
    const char unterminated[] = {'*', '_', '*', 'x'};
    EXPECT_TRUE(log_ring_filter_matches(unterminated, 3, "Lib", "a"));
    EXPECT_FALSE(log_ring_filter_matches(unterminated, 4, "Lib", "a"));
}

TEST(LogRingReserve, FitsCutsAndWraps) {
    struct Case {
        std::uint32_t capacity, offset, size;
        bool fits;
        std::uint32_t at, got, next;
        bool wrapped;
    } cases[] = {
        {64, 0, 32, true, 0, 32, 32, false},
        {64, 32, 32, true, 32, 32, 0, true},   // ends exactly at the end
        {64, 48, 32, true, 48, 16, 0, true},   // cut to the block left
        {64, 56, 32, true, 0, 32, 32, true},   // less than a block left
        {64, 1000, 32, true, 0, 32, 32, true}, // an offset past the end
        {64, 0xFFFFFFF0u, 32, true, 0, 32, 32, true},
        {64, 0, 64, true, 0, 64, 0, true},
    };
    for (const Case& c : cases) {
        std::uint32_t offset = c.offset;
        log_ring_slot slot = log_ring_reserve(std::atomic_ref<std::uint32_t>(offset), c.capacity, c.size);
        EXPECT_EQ(slot.fits, c.fits) << c.offset;
        EXPECT_EQ(slot.offset, c.at) << c.offset;
        EXPECT_EQ(slot.size, c.got) << c.offset;
        EXPECT_EQ(offset, c.next) << c.offset;
        EXPECT_EQ(slot.wrapped, c.wrapped) << c.offset;
    }
}

TEST(LogViewOptions, CommandLines) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    } cases[] = {
        {{}, true},
        {{"--socket", "--count", "3", "--seconds", "0"}, true},
        {{"--capacity", "64", "--filter", "Lib_*", "--paused", "--channel", "x"}, true},
        {{"--capacity", "65"}, false},
        {{"--capacity", "0"}, false},
        {{"--capacity", "99999999999"}, false},
        {{"--count"}, false},
        {{"--count", "-1"}, false},
        {{"--seconds", "3s"}, false},
        {{"--wat"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"orlspeedtest-logview"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ksxlogview::LogViewOptions options;
        std::string error;
        EXPECT_EQ(ksxlogview::ParseLogViewOptions(static_cast<int>(argv.size()), argv.data(),
                                                  &options, &error),
                  c.ok)
            << (c.args.empty() ? "" : c.args[0]) << " " << error;
        EXPECT_EQ(error.empty(), c.ok);
    }
    ksxlogview::LogViewOptions options;
    std::string error;
    const char* argv[] = {"v", "--capacity", "64", "--filter", "Lib_*", "--paused", "--count", "3"};
    ASSERT_TRUE(ksxlogview::ParseLogViewOptions(8, argv, &options, &error));
    EXPECT_EQ(options.capacity, 64u);
    EXPECT_EQ(options.filter, "Lib_*");
    EXPECT_TRUE(options.bPaused);
    EXPECT_EQ(options.count, 3);
    EXPECT_FALSE(options.bSocket);
}

std::string Line(std::size_t length, char fill = 'x') {
    std::string line = "(7) 01:02:03.004 ERROR Unknown_MainWnd: ";
    line.resize(length, fill);
    return line;
}

class LogRingTest : public testing::Test {
protected:
    void SetUp() override {
        m_strChannel = "ring-" + std::to_string(getpid()) + "-" + std::to_string(++s_nCount);
        m_names = log_channel_names_for(m_strChannel.c_str());
    }
    void Create(std::uint32_t capacity, const std::string& filter = "*_*", bool paused = false) {
        std::string why;
        ASSERT_TRUE(m_ring.Create(m_names, capacity, filter, paused, &why)) << why;
    }
    void Write(const std::string& line, std::int32_t module = 1901, const char* base = "MainWnd") {
        m_device.write(module, base, line.c_str(), static_cast<int>(line.size()));
    }
    std::uint32_t& HeaderWord(std::size_t offset) {
        return *reinterpret_cast<std::uint32_t*>(m_ring.Header() + offset);
    }
    const std::uint8_t* Data() { return m_ring.Header() + kRingDataOffset; }

    static inline int s_nCount = 0;
    std::string m_strChannel;
    log_channel_names m_names{};
    CLogRing m_ring;
    log_device_sharedmem m_device{log_channel_names_for(nullptr), log_ring_builtin_state()};
};

TEST_F(LogRingTest, RecordsAreWholeBlocksOfTheLineAndZeros) {
    Create(4096);
    m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
    const std::string twenty = Line(20);
    Write(twenty);
    EXPECT_EQ(m_ring.WriteOffset(), 32u);
    const std::string thirtyTwo = Line(32, 'y');
    Write(thirtyTwo);
    EXPECT_EQ(m_ring.WriteOffset(), 64u) << "a line of whole blocks gets no terminator";
    const std::string last = Line(45, 'z');
    Write(last);
    EXPECT_EQ(m_ring.WriteOffset(), 112u);

    // Deciphered, the record is the line and zeros: nothing else of the
    // writer's memory is in it.
    const log_ring_block key = log_ring_keystream(log_ring_builtin_state());
    std::uint8_t record[32];
    std::memcpy(record, Data(), sizeof record);
    log_ring_apply(key, record, sizeof record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 20), twenty);
    for (std::size_t i = 20; i < 32; ++i)
        EXPECT_EQ(record[i], 0) << i;

    EXPECT_EQ(m_ring.ReadAll(), (std::vector<std::string>{twenty, thirtyTwo, last}));
}

TEST_F(LogRingTest, FilterAndPause) {
    Create(4096, "Unknown_MainWnd");
    m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
    Write(Line(30, 'a'), 1901, "MainWnd");
    Write(Line(30, 'b'), 1901, "mainwnd");
    Write(Line(30, 'c'), 2, "MainWnd");
    Write(Line(30, 'd'), 1901, "NetAddrProvider");
    EXPECT_EQ(m_ring.ReadAll(), (std::vector<std::string>{Line(30, 'a'), Line(30, 'b')}));

    m_ring.SetPaused(true);
    const std::uint32_t before = m_ring.WriteOffset();
    Write(Line(30, 'e'));
    EXPECT_EQ(m_ring.WriteOffset(), before);
    m_ring.SetPaused(false);
    Write(Line(30, 'f'));
    EXPECT_EQ(m_ring.ReadAll().back(), Line(30, 'f'));
}

TEST_F(LogRingTest, WrapCutsTheRecordAndSetsTheEvent) {
    Create(64);
    m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
    HeaderWord(kRingWriteOffset) = 48;
    EXPECT_FALSE(m_ring.WaitForWrap(0));
    const std::string line = Line(25);
    Write(line);
    EXPECT_EQ(m_ring.WriteOffset(), 0u);
    EXPECT_TRUE(m_ring.WaitForWrap(0));
    std::vector<std::string> lines;
    m_ring.Read(48, 0, true, &lines);
    EXPECT_EQ(lines, std::vector<std::string>{line.substr(0, 16)});

    // A record larger than the whole ring is dropped.
    Write(Line(65));
    EXPECT_EQ(m_ring.WriteOffset(), 0u);
    EXPECT_FALSE(m_ring.WaitForWrap(0));
}

TEST_F(LogRingTest, HostileHeaderMakesNoWritePastTheObject) {
    Create(64);
    m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
    // A capacity the object does not hold, with an offset far beyond it.
    HeaderWord(kRingCapacityOffset) = 100000;
    HeaderWord(kRingWriteOffset) = 50000;
    Write(Line(40));
    EXPECT_EQ(HeaderWord(kRingWriteOffset), 50000u);
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(Data()[i], 0) << i;
    HeaderWord(kRingCapacityOffset) = 0xFFFFFFFFu;
    Write(Line(40));
    EXPECT_EQ(HeaderWord(kRingWriteOffset), 50000u);

    // An offset past a true capacity only sends the writer back to the start.
    HeaderWord(kRingCapacityOffset) = 64;
    Write(Line(20));
    EXPECT_EQ(HeaderWord(kRingWriteOffset), 32u);
    EXPECT_EQ(m_ring.ReadAll(), std::vector<std::string>{Line(20)});
}

TEST_F(LogRingTest, ObjectSmallerThanTheHeaderIsLeftAlone) {
    HANDLE small = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 600,
                                      m_names.mapping);
    ASSERT_NE(small, nullptr);
    void* view = MapViewOfFile(small, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ksx::MappedViewSize(view), 600u);
    std::memset(view, 0, 600);
    reinterpret_cast<std::uint32_t*>(view)[1] = 16;  // a capacity of one block
    m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
    Write(Line(20));
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(view)[2], 0u);
    UnmapViewOfFile(view);
    CloseHandle(small);
}

TEST_F(LogRingTest, ObjectOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give an object to another user";
    const std::string name = ksx::GlobalObjectName(m_names.mapping);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(fchown(fd, 4242, 4242), 0);
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, 0, m_names.mapping), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    close(fd);
    shm_unlink(name.c_str());
}

TEST_F(LogRingTest, NewViewerReplacesAStaleRingAndRemovesItsOwnAtTheEnd) {
    // What a viewer killed outright leaves: both objects, of another size.
    const std::string mapping = ksx::GlobalObjectName(m_names.mapping);
    const std::string event = ksx::GlobalObjectName(m_names.event);
    int fd = shm_open(mapping.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100), 0);
    close(fd);
    sem_t* sem = sem_open(event.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(sem, SEM_FAILED);
    sem_close(sem);
    {
        CLogRing ring;
        std::string why;
        ASSERT_TRUE(ring.Create(m_names, 4096, "*_*", false, &why)) << why;
        m_device = log_device_sharedmem(m_names, log_ring_builtin_state());
        Write(Line(20));
        EXPECT_EQ(ring.ReadAll(), std::vector<std::string>{Line(20)});
    }
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, 0, m_names.mapping), nullptr);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, 0, m_names.event), nullptr);
}

std::string SwitchEnv() {
    return std::string(ksx::kRegistryFileVariable) + "=" +
           ksxtest::WriteTempFile("KSX.conf", "EnableLogType=3\nEnableLogLevel=0\n");
}

TEST_F(LogRingTest, TwoWriterProcessesNeverOverlap) {
    Create(1 << 20);
    const std::vector<std::string> env = {SwitchEnv(), "KSX_LOG_CHANNEL=" + m_strChannel};
    logtest::CChild first(logtest::ChildPath(), {"300", "2", "1901", "first"}, env);
    logtest::CChild second(logtest::ChildPath(), {"300", "2", "2", "second process"}, env);
    ASSERT_EQ(first.Wait().exitCode, 0);
    ASSERT_EQ(second.Wait().exitCode, 0);

    std::regex whole(
        R"(\((\d+)\) [\d:.]{12} ERROR (Unknown|Lib)_LogChildMain: m(1901|2) t([01]) n(\d+) (first|second process))");
    std::set<std::string> seen;
    const std::vector<std::string> lines = m_ring.ReadAll();
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        seen.insert(m[3].str() + "/" + m[4].str() + "/" + m[5].str());
    }
    EXPECT_EQ(lines.size(), 1200u);
    EXPECT_EQ(seen.size(), 1200u);
}

TEST_F(LogRingTest, ViewerProgramShowsTheLinesLive) {
    const std::string viewer = ksx::WideToNarrow(ksx::GetExecutableDir()) + "orlspeedtest-logview";
    logtest::CChild view(viewer,
                         {"--channel", m_strChannel, "--capacity", "4096", "--filter",
                          "Unknown_LogChildMain", "--count", "3", "--seconds", "20"},
                         {});
    // Wait for the ring to exist before the writer starts.
    HANDLE ring = nullptr;
    for (int i = 0; i < 500 && !ring; ++i) {
        ring = OpenFileMappingW(FILE_MAP_READ, 0, m_names.mapping);
        if (!ring)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ring, nullptr);
    CloseHandle(ring);
    // The filter keeps module 2's lines out.
    logtest::ChildRun writer = logtest::RunChild(
        logtest::ChildPath(), {"3", "1", "2,1901", "live"},
        {SwitchEnv(), "KSX_LOG_CHANNEL=" + m_strChannel});
    ASSERT_EQ(writer.exitCode, 0);
    logtest::ChildRun shown = view.Wait();
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    std::regex expected(R"((\(\d+\) [\d:.]{12} ERROR Unknown_LogChildMain: m1901 t0 n\d live\n){3})");
    EXPECT_TRUE(std::regex_match(shown.out, expected)) << shown.out;
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, 0, m_names.mapping), nullptr)
        << "the viewer removes its ring when it ends";
}

}  // namespace
