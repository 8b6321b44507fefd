// SPDX-License-Identifier: Apache-2.0
#include "platform/ConfigServiceSocket.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestEnv.h"

namespace {

// Sets or clears a variable for the life of the object.
class ScopedEnv {
public:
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
    ~ScopedEnv() {
        if (m_bHad)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_bHad = false;
};

TEST(ConfigServiceSocket, EnvironmentThenRegistryFileThenRuntimeFolder) {
    std::string registry = ksxtest::WriteTempFile(
        "KSX.conf", "# the service\n  configservicesocket = \"/srv/cfg.sock\"\nOther=1\n");
    std::string empty = ksxtest::WriteTempFile("KSX.conf", "Other=1\n");
    const std::string uid = std::to_string(getuid());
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

}  // namespace
