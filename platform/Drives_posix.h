// Internal to the POSIX platform layer: the drives of the Wine prefix, and the
// file-creation mask that its files and processes honour.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The canonical host folder (realpath) of drive `letter` (a..z, any case):
// the folder that <prefix>/dosdevices/<letter>: names. Nothing when the
// prefix has no such link (z: included) or the link names no folder.
std::optional<std::string> DriveFolder(char Letter);

struct TPosixDrive {
    char Letter;        // lower case
    std::string Folder; // as DriveFolder answers it
};

// Every existing drive, in letter order.
std::vector<TPosixDrive> ExistingDrives();

// The drive type of a host folder from the mount that holds it: `mountInfo`
// is the text of /proc/self/mountinfo, `sysRoot` the sysfs folder ("/sys")
// where the removable flag of block devices is read.
std::uint32_t DriveTypeFromMounts(const std::string& MountInfo, const std::string& Folder,
                                  const std::string& SysRoot);

// The process's file-creation mask (umask), read without changing it: what the
// user allows for files this layer creates or makes executable.
mode_t CurrentUmask();
