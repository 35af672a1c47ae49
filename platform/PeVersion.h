// Reader of the fixed file version in the version resource of a PE file (an
// .exe or .dll of Windows, 32-bit or 64-bit), the same on every host.
//
// It follows the headers to the resource directory, takes the first version
// resource (type 16, first name, first language) and reads the
// VS_FIXEDFILEINFO record behind its "VS_VERSION_INFO" key. It reads only the
// headers, the three directory levels and the start of that resource, checks
// every offset and size against the bytes that are really there, and answers
// "no version" for anything it cannot follow; it never throws for bad input.
//
// ReadPeMachine answers the machine a PE file is built for, from the same
// headers and with the same care.
//
// Design names: none. Windows API names: the fields of TFixedFileInfo
// (dwSignature to dwFileDateLS, as VS_FIXEDFILEINFO names them),
// VS_FFI_SIGNATURE, IMAGE_FILE_MACHINE_UNKNOWN, IMAGE_FILE_MACHINE_I386 and
// IMAGE_FILE_MACHINE_AMD64. The other names are the project's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The VS_FIXEDFILEINFO record of a version resource.
struct TFixedFileInfo {
    std::uint32_t dwSignature; // 0xFEEF04BD
    std::uint32_t dwStrucVersion;
    std::uint32_t dwFileVersionMS; // major << 16 | minor
    std::uint32_t dwFileVersionLS; // release << 16 | build
    std::uint32_t dwProductVersionMS;
    std::uint32_t dwProductVersionLS;
    std::uint32_t dwFileFlagsMask;
    std::uint32_t dwFileFlags;
    std::uint32_t dwFileOS;
    std::uint32_t dwFileType;
    std::uint32_t dwFileSubtype;
    std::uint32_t dwFileDateMS;
    std::uint32_t dwFileDateLS;
};

inline constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;

// The fixed file info of the PE file at a host path; nothing when the file
// cannot be read, is no PE file, has no version resource, or its version
// resource holds no valid fixed file info.
std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const std::string& HostPath);

// The same over a PE image held in memory (as read from a file).
std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const void* Data, std::size_t Size);

// The version text of a file version, "major.minor.release.build" in decimal,
// from the two halves of the fixed file info (dwFileVersionMS,
// dwFileVersionLS). The installer shows and compares versions in this form,
// and the publisher's tool writes them into the catalog in it.
std::string FileVersionText(std::uint32_t VersionMs, std::uint32_t VersionLs);

// The machine a PE file is built for, as its COFF header names it.
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_UNKNOWN = 0;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x014C;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;

// The Machine field of the PE file at a host path (IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64 or any other value the file holds); nothing when
// the file cannot be read or is no PE file: no "MZ", no "PE\0\0" signature where
// e_lfanew points, or a COFF header cut short by the end of the file.
std::optional<std::uint16_t> ReadPeMachine(const std::string& HostPath);

// The same over a PE image held in memory.
std::optional<std::uint16_t> ReadPeMachine(const void* Data, std::size_t Size);

// The same through a reader of a file of Size bytes: ReadAt fills Len bytes
// from Offset, false when it cannot (a file held open is read this way).
using TPeReadAt = std::function<bool(std::uint64_t Offset, void* Buffer, std::size_t Len)>;
std::optional<std::uint16_t> ReadPeMachineAt(const TPeReadAt& ReadAt, std::uint64_t Size);
