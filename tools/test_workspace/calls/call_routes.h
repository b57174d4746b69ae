#pragma once
// The calls and meetings routes of the local test workspace: start a call in a conversation, ring
// its other members, answer, decline, leave, the call's details, fresh tokens, recording, and the
// join call of a calendar meeting. Calls live in memory.
//
// Access tokens are three dot-separated parts like a media server's, whose middle part names the
// holder ("sub", "name"), the peers already in the room ("peers") and, for a call, its roster
// ("roster": GET it with the token for who is in the room now). The client's local stand-in room
// lets those peers join and follows the roster, so a call shows who answers and who leaves, and one
// person can try a call: a member who is not running a client (no poll of incoming calls in the
// last 40 s) answers by itself after a few seconds.

#include <chrono>

class FakeWorkspaceServer;
class TestWorkspace;

namespace call_routes {

struct Options {
    // How long a member without a client of their own takes to answer.
    std::chrono::milliseconds autoAnswer = std::chrono::seconds(3);
};

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, Options options = Options());

} // namespace call_routes
