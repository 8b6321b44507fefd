// SPDX-License-Identifier: Apache-2.0
#include "platform/ConfigServiceSocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestEnv.h"

namespace {

// Sets or clears a variable for the life of the object.
class ScopedEnv {
public:
    // A null value removes the variable, while an empty string sets it to empty, and the tests use
    // both. The old value is copied at once because the pointer from getenv need not survive the
    // setenv below.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_bHad = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Tells a variable that was unset from one that was empty, and puts back exactly that state.
    // Objects in one scope are undone in reverse order of creation.
    ~ScopedEnv() {
        if (m_bHad)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers here pass string
    // literals.
    const char* m_name;
    std::string m_old;
    bool m_bHad = false;
};

TEST(ConfigServiceSocket, EnvironmentThenRegistryFileThenRuntimeFolder) {
    // The entry is written with a comment line before it, leading spaces, a lower-case key and
    // quotes around the value. All of that has to be accepted and stripped to give /srv/cfg.sock.
    std::string registry = ksxtest::WriteTempFile(
        "KSX.conf", "# the service\n  configservicesocket = \"/srv/cfg.sock\"\nOther=1\n");
    std::string empty = ksxtest::WriteTempFile("KSX.conf", "Other=1\n");
    const std::string uid = std::to_string(getuid());
    // The rows go down the order of sources. A filled variable wins over the file, an empty one
    // counts as not given, and without either the runtime folder decides. A trailing slash there
    // is not doubled, and a relative or missing runtime folder leads to the folder under /tmp that
    // carries the user id.
    struct Case {
        const char* variable;
        const std::string* file;
        const char* runtime;
        std::string expected;
    } cases[] = {
        {"@named", &registry, "/run/user/7", "@named"},
        {"", &registry, "/run/user/7", "/srv/cfg.sock"},
        {nullptr, &empty, "/run/user/7/", "/run/user/7/orlspeedtest/configd.sock"},
        {nullptr, &empty, "relative", "/tmp/orlspeedtest-" + uid + "/configd.sock"},
        {nullptr, &empty, nullptr, "/tmp/orlspeedtest-" + uid + "/configd.sock"},
    };
    for (const Case& c : cases) {
        ScopedEnv variable("KSX_CONFIG_SERVICE_SOCKET", c.variable);
        ScopedEnv file("KSX_REGISTRY_FILE", c.file->c_str());
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(ksx::GetConfigServiceSocketPath(), c.expected) << c.expected;
    }
}

TEST(ConfigServiceSocket, OnlyTheDefaultSourceIsTheProgramsChoice) {
    std::string empty = ksxtest::WriteTempFile("KSX.conf", "Other=1\n");
    ScopedEnv file("KSX_REGISTRY_FILE", empty.c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    bool isDefault = false;
    {
        // The inner scope ends before the variable is cleared for the second half, so the two
        // settings do not overlap.
        ScopedEnv variable("KSX_CONFIG_SERVICE_SOCKET", "/srv/cfg.sock");
        ksx::GetConfigServiceSocketPath(&isDefault);
        EXPECT_FALSE(isDefault);
    }
    ScopedEnv variable("KSX_CONFIG_SERVICE_SOCKET", nullptr);
    ksx::GetConfigServiceSocketPath(&isDefault);
    EXPECT_TRUE(isDefault);
}

// Someone who may write the socket's folder may rename the service's socket
// away and put their own in its place.
TEST(ConfigServiceSocket, AFolderOthersMayWriteOrOwnIsRefused) {
    const std::string root = ksxtest::UniquePath("sockdir");
    std::filesystem::create_directories(root + "/real");
    std::filesystem::create_directory_symlink(root + "/real", root + "/link");
    // Each row gives the part of the message expected under the strict check and under the lenient
    // one. A folder of mode 0755 tells them apart: it is refused when it must be private, and
    // accepted when it is enough that others cannot write.
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* privateWhy;  // null: accepted
        const char* sharedWhy;
    } cases[] = {
        {"private", 0700, false, nullptr, nullptr},
        {"readable", 0755, false, "has mode 0755, not 0700", nullptr},
        {"open to all", 0777, false, "not 0700", "other accounts may write to it"},
        {"open with the sticky bit", 01777, false, "not 0700", "other accounts may write"},
        {"another account's", 0700, true, "belongs to another account", "belongs to another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a folder to another account, so this row is left out for ordinary
        // users.
        if (c.otherOwner && geteuid() != 0)
            continue;
        // The row's index serves as the folder name, so every case gets a folder of its own.
        const std::string dir = root + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(dir);
        // Set explicitly because create_directories applies the umask, which would usually strip
        // the write bits that the open cases need.
        chmod(dir.c_str(), c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(chown(dir.c_str(), 12345, 12345), 0);
        }
        const std::string socket = dir + "/configd.sock";
        for (bool privateOnly : {true, false}) {
            const char* expected = privateOnly ? c.privateWhy : c.sharedWhy;
            const std::string why = ksx::WhySocketFolderIsRefused(socket, privateOnly);
            if (expected == nullptr) {
                // An empty reason means the folder is accepted.
                EXPECT_EQ(why, "") << privateOnly;
            } else {
                EXPECT_NE(why.find(expected), std::string::npos) << why;
            }
        }
    }
    // The folder behind the link is a plain one owned by this account. The link itself is the
    // reason for refusal, even under the lenient check.
    EXPECT_NE(ksx::WhySocketFolderIsRefused(root + "/link/configd.sock", false).find("link"),
              std::string::npos);
    // A folder that does not exist yet is not refused, and a name starting with "@" has no folder
    // that could be checked.
    EXPECT_EQ(ksx::WhySocketFolderIsRefused(root + "/missing/configd.sock", true), "");
    EXPECT_EQ(ksx::WhySocketFolderIsRefused("@abstract", true), "");
}

}  // namespace
