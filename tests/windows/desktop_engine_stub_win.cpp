// Stands in for the engine's Windows library in the logic tests: what the window code asks of
// the engine without an engine behind it.

#include "desktop_engine_win.h"

extern "C" {

UINT OrvelDesktopGetDpiForMonitor(HMONITOR) { return 96; }
void OrvelDesktopResyncOutputStreams(void) {}

}
