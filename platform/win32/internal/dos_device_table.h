#pragma once
// The port layer's side of DefineDosDeviceA.
#include <string>

namespace win32 {

// The path defined for `name` (compared without regard to letter case). False when none is.
bool DefinedDevicePath(const std::string& name, std::string& path);

}  // namespace win32
