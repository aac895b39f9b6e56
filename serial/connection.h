#pragma once
// The connect and disconnect commands' state. UI thread only.

// Set while a connection is up; the refresh tick shows readings then, the idle screen otherwise.
extern bool ConnectedFlag;
