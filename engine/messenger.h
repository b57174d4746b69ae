#pragma once
// The engine's messenger: routes byte messages on named channels between the application library
// and the plug-ins, through the plain C interface of engine_api.h. Plain C++, so that every
// platform's host shares it.
//
// Messages and replies are copied in and delivered on later turns of the event loop (through the
// `post` function the host gives), never inside the call that sent them, so no handler runs
// inside another component's code. Every sent message gets exactly one reply: the handler's, the
// empty reply when the channel has no handler, or the shut-down reply (a null pointer) when the
// messenger closes first.

#include "engine_api.h"

#include <functional>
#include <memory>

namespace engine {

class Messenger {
public:
    using Task = std::function<void()>;
    // Runs a task on a later turn of the host's event loop, in order; may drop tasks once the
    // Messenger is gone.
    using Post = std::function<void(Task)>;

    explicit Messenger(Post post);
    ~Messenger();
    Messenger(const Messenger &) = delete;
    Messenger &operator=(const Messenger &) = delete;

    // Stays callable for the life of the process: after shutdown, and after this object is gone,
    // it refuses messages and answers, and releases handler data at once.
    OrvelMessenger *api();

    // Stops accepting messages, releases every handler and ends every message still awaiting
    // its reply. Runs once; the destructor runs it too.
    void shutdown();
    bool isOpen() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace engine
