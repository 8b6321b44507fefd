// SPDX-License-Identifier: Apache-2.0
#include "CReportMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>

#include "CReportItem.h"
#include "ksxbase/Folders.h"
#include "ksxbase/RegularFile.h"

namespace ZuDaradUvori {
namespace {

// Creates every missing folder of path's parent, private to the user.
bool MakeParentFolders(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    return ksx::CreateFolders(std::string_view(path).substr(0, slash),
                              {.own = 0700, .parents = 0700});
}

// The report file's folder is the user's own, no link, closed to others'
// writes; a missing one is made by MakeParentFolders.
bool ParentIsOwn(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    return ksx::CheckOwnFolder(slash == 0 ? "/" : path.substr(0, slash), false);
}

std::string UtcTimestamp() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    gmtime_r(&ts.tv_sec, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000));
    return buf;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

IKSXReportItem* CReportMgr::CreateItem(int kind, int /*reserved*/) {
    return new (std::nothrow) CReportItem(kind);
}

bool CReportMgr::SubmitItem(IKSXReportItem* item, int a, int b, int c) {
    // The module's edge: a report that memory ran out for is dropped, and
    // no exception leaves the library.
    try {
        return SubmitOrThrow(item, a, b, c);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CReportMgr::SubmitOrThrow(IKSXReportItem* item, int a, int b, int c) {
    auto* own = static_cast<CReportItem*>(item);
    // An item held by another belongs to that one and is written with it.
    if (own == nullptr || own->IsAttached())
        return false;
    std::unique_ptr<CReportItem> holder(own);

    std::string body = own->ToJson();
    std::string line = "{\"time\":\"" + UtcTimestamp() + "\",\"pid\":" + std::to_string(getpid()) +
                       ",\"submit\":[" + std::to_string(a) + "," + std::to_string(b) + "," +
                       std::to_string(c) + "]," + body.substr(1) + "\n";
    std::string path = ReportFilePath();
    if (path.empty())
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return AppendLine(path, line);
}

std::string CReportMgr::ReportFilePath() {
    if (const char* file = std::getenv("KSX_REPORT_FILE"); file && *file)
        return file;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return std::string(state) + "/orlspeedtest/reports.jsonl";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return std::string(home) + "/.local/state/orlspeedtest/reports.jsonl";
    }
    return {};
}

bool CReportMgr::AppendLine(const std::string& path, const std::string& line) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateBytes) {
        std::rename(path.c_str(), (path + ".1").c_str());
    }
    // The folders are made only the first time, when the file cannot be
    // opened. A link, a FIFO or another account's file at the name is
    // refused: the line is dropped rather than the caller held or another
    // file grown.
    const ksx::RegularFileRules rules{.use = ksx::FileUse::kAppend, .mine = true};
    int fd = ParentIsOwn(path) ? ksx::OpenRegularFile(path, rules) : -1;
    if (fd < 0 && errno == ENOENT && MakeParentFolders(path) && ParentIsOwn(path))
        fd = ksx::OpenRegularFile(path, rules);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, line);
    close(fd);
    return ok;
}

IKSXReportMgr* GetKSXReportMgr() {
    // Never destroyed: probe threads may still report while the process exits.
    static CReportMgr* manager = new CReportMgr;
    return manager;
}

}  // namespace ZuDaradUvori
