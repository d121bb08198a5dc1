// The engine layer proper builds without SDL: the desktop part is above it.
#include "platform/desktop/desktop_window.hpp"
