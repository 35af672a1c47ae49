// The program's own RCDATA resources, looked up by name. Names compare without
// regard to case, as Windows compares resource names: "rctips" finds RCTIPS.
// The resources are Qt resources under RCDataPrefix; they are embedded by the
// cv_resources library (resources/CMakeLists.txt), which the program links.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <memory>
#include <string>

class QIODevice;

// The Qt resource folder that holds the RCDATA resources.
inline constexpr const char* RCDataPrefix = ":/rcdata";

// An open, read-only, seekable stream over the resource Name. Raises
// EResNotFound when there is no such resource.
std::unique_ptr<QIODevice> OpenRCData(const std::string& Name);

// The whole content of the resource Name. Raises EResNotFound when there is no
// such resource.
std::string ReadRCData(const std::string& Name);
