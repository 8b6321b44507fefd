// SPDX-License-Identifier: Apache-2.0
// A configuration service for the RPC tests, run as a process of its own so
// that a test can kill it mid-call or run it as another user:
//   ksxnet_test_service SOCKET MODE [UID [strict]]
// MODE "echo" answers every call with its request; "stuck" reads calls and
// never answers. With UID, the service switches to that user before it
// listens, and answers root as well unless "strict" follows. It prints
// "ready" once it listens.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CRpcServer.h"

namespace {

class CTestService final : public ksxnet::IRpcService {
public:
    explicit CTestService(bool stuck) : m_bStuck(stuck) {}
    std::uint32_t Serve(std::uint32_t, std::uint32_t, const std::string& request,
                        std::string& reply) override {
        while (m_bStuck)
            pause();
        reply = request;
        return 0;
    }

private:
    bool m_bStuck;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    if (argc > 3 && setuid(static_cast<uid_t>(std::atoi(argv[3]))) != 0)
        return 3;
    CTestService service(std::string(argv[2]) == "stuck");
    ksxnet::CRpcServer::Options options;
    options.allowedUids = {getuid()};
    if (argc <= 4 || std::string(argv[4]) != "strict")
        options.allowedUids.insert(0);
    ksxnet::CRpcServer server(service, options);
    std::string why;
    if (!server.Listen(argv[1], why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return server.Run();
}
