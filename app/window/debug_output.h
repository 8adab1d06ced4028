// The debug output channel for thread bookkeeping lines
// ("MYFRAME: deleting thread", ...). Lines go to wxMessageOutputDebug unless a
// test has installed a sink of its own. Interface thread only.
#pragma once

#include <functional>

#include <wx/string.h>

using DebugOutputSink = std::function<void(const wxString&)>;

void DebugOutput(const wxString& text);
// Replaces the sink (empty: back to wxMessageOutputDebug); returns the old one.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
