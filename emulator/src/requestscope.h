#pragma once
// What the server knows about the request being handled on the current worker thread.
// cpp-httplib handles a request (routing, handler, writing the reply) on one thread, so a
// thread-local record links the fault matched before routing to the handler and the reply.
#include <nuvexa/emulator.h>

#include <optional>

namespace nuvexa::emu::detail {

struct RequestScope {
    std::optional<Fault> fault;
    long long recordSeq = -1;  // the RecordedRequest of this request
    unsigned long long faultGeneration = 0;  // the faults' generation when `fault` was taken
};

RequestScope &currentRequest();

}  // namespace nuvexa::emu::detail
