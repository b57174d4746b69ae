#pragma once
// What every web view of the application shares: the engine's command line, fixed before its first
// page, and the one profile that draws mail bodies.
//
// A profile is a browser context of its own, and the engine never puts pages of two contexts into
// one page (renderer) process: a profile per body meant a renderer per body, some 100 MiB each.
// All bodies share one off-the-record profile, and the engine is told to keep one renderer for
// them. Where no GPU is reachable (no render node), the engine is told so up front, so it draws in
// software rather than starting a GPU process that can only fail over to software anyway.

#include <QByteArray>

class QWebEngineProfile;

namespace web_engine_setup {

// The flags the engine is started with, added to what the environment already asks (a flag given
// there wins): renderer limit always; GPU off when renderNode is false.
QByteArray chromiumFlags(const QByteArray &given, bool renderNode);
// Whether the machine offers a GPU render node (/dev/dri/renderD*).
bool hasRenderNode();
// Sets the engine's flags in its environment. Must run before the first profile or page exists;
// later calls do nothing.
void prepare();

// The off-the-record profile of every mail body, made on first use (which starts the engine) and
// kept until the application ends, so one renderer keeps serving the bodies shown one after the
// other. Scripts, plugins, pings, storage and navigate-on-drop are off; cookies of other sites are
// refused; downloads are cancelled.
QWebEngineProfile *mailBodyProfile();

} // namespace web_engine_setup
