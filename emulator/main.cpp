// nuvexa-emulator --seed FILE --data DIR [--port N] [--ca-out FILE]
// Serves the emulated service on https://127.0.0.1:PORT/ until SIGINT, SIGTERM or SIGHUP, then
// saves its state and stops.
#include <nuvexa/emulator.h>

#include "core/app/standarddescriptors.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

namespace {

void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: nuvexa-emulator --seed FILE --data DIR [--port N] [--ca-out FILE]\n"
                 "  --seed FILE    accounts and files (JSON); \"\" or omitted: the built-in demo seed\n"
                 "  --data DIR     state and stored files (created when missing; a saved state\n"
                 "                 there is used instead of the seed)\n"
                 "  --port N       port on 127.0.0.1 (default: any free port)\n"
                 "  --ca-out FILE  where to write the CA certificate (default: DIR/ca.pem)\n"
                 "  --quiet        no request log on standard error\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    nuvexa::nullClosedStandardDescriptors();  // before anything opens a descriptor
    nuvexa::emu::Options options;
    options.logRequests = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "nuvexa-emulator: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--seed") {
            options.seedFile = value("--seed");
        } else if (arg == "--data") {
            options.dataDir = value("--data");
        } else if (arg == "--port") {
            char *end = nullptr;
            const char *text = value("--port");
            const long port = std::strtol(text, &end, 10);
            if (!*text || *end || port < 0 || port > 65535) {
                std::fprintf(stderr, "nuvexa-emulator: bad port %s\n", text);
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--quiet") {
            options.logRequests = false;
        } else if (arg == "--ca-out") {
            options.caOut = value("--ca-out");
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "nuvexa-emulator: unknown argument %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (options.dataDir.empty()) {
        usage(stderr);
        return 2;
    }

    // The signals are taken by sigwait below; every thread started from here inherits the mask.
    // SIGHUP too: a closed terminal ends the emulator as a stop does, its state saved; unless it
    // was ignored at start (nohup), as a blocked signal would be taken even then.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    struct sigaction hup {};
    if (sigaction(SIGHUP, nullptr, &hup) != 0 || hup.sa_handler != SIG_IGN)
        sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    nuvexa::emu::Emulator emulator(options);
    std::string error;
    if (!emulator.start(&error)) {
        std::fprintf(stderr, "nuvexa-emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening %s\n", emulator.baseUrl().c_str());
    std::fprintf(stderr, "CA certificate: %s\n", emulator.caFile().c_str());
    std::fflush(stdout);
    std::fflush(stderr);

    int sig = 0;
    sigwait(&signals, &sig);
    emulator.stop();
    std::fprintf(stderr, "nuvexa-emulator: stopped\n");
    return 0;
}
