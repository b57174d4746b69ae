/*
 * Holds the highlighter's factory and its loader in one slot for the whole process, built on first
 * use so that even an install during static initialisation finds it ready.
 */
#include "ui/markdown/syntax_engine.h"

#include "core/base/engine_library.h"

namespace syntax_highlight {

namespace {
EngineSlot<EngineFactory> &engineSlot() {
    static EngineSlot<EngineFactory> slot;
    return slot;
}
} // namespace

void installEngine(EngineFactory factory) { engineSlot().install(std::move(factory)); }

void setEngineLoader(std::function<void()> loader) { engineSlot().setLoader(std::move(loader)); }

const EngineFactory &engineFactory() { return engineSlot().get(); }

} // namespace syntax_highlight
