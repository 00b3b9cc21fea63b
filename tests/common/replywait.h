#pragma once
// Waiting for the shared API client to go quiet, for tests that check that a late reply
// changes nothing: rather than sleeping "well past" a delayed reply, wait until the reply has
// arrived and its completion has run, then assert.
namespace nuvexa::test {

// Lets queued work run, then waits until the shared ApiClient has no request in flight and
// every completion (also those read on the thread pool) has returned. False on timeout.
bool waitRepliesHandled(int timeoutMs = 10000);
// Waits until every reply of the shared ApiClient has arrived, whether or not its completion
// has run (one read on a busy thread pool waits for a thread).
bool waitRepliesArrived(int timeoutMs = 10000);

}  // namespace nuvexa::test
