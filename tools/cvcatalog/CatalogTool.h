// What the commands of cvcatalog share: exit codes, reading and writing whole
// files, dating, packing and signing a catalog text, and tables in aligned
// columns.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

enum TExitCode : int {
    ExitOk = 0,
    ExitRejected = 1, // dump: the installer would read no versions; verify: something
                      // fails; key: the file holds no Ed25519 public key
    ExitRaised = 2,   // dump: the installer would stop with an error
    ExitUsage = 64,
    ExitDataError = 65,
    ExitNoInput = 66,
    ExitCannotCreate = 73,
};

// The bytes of a file; nothing when it cannot be opened or read.
std::optional<std::string> ReadFile(const std::string& Path);

// Whether Path names a regular file (a link is followed).
bool IsRegularFile(const std::string& Path);

// Prints "cvcatalog: " and the message on stderr.
void Complain(const std::string& Message);
// Prints "cvcatalog: warning: " and the message on stderr.
void Warn(const std::string& Message);

// Signs Text with the Ed25519 private key (PEM) in KeyPath, replacing any
// signature it has. Answers ExitOk, or the exit code after saying why not.
int SignWithKeyFile(std::string& Text, const std::string& KeyPath);

// Packs Text into the catalog file Path: "#CVV", the length XOR
// CatalogLengthMask as eight hex digits and a zlib stream of the text. The
// file is replaced whole or not at all. Answers ExitOk, or the exit code
// after saying why not; TextName names the text in that message.
int WriteCatalogFile(const std::string& Text, const std::string& TextName, const std::string& Path);

// Rows of text printed in columns as wide as their widest cell (UTF-8 counts
// one place per character), two blanks apart; the last column is not padded.
class TTextTable {
public:
    explicit TTextTable(std::vector<bool> RightAligned);
    void Add(std::vector<std::string> Row);
    void Print(std::ostream& Out) const;

private:
    std::vector<bool> FRight;
    std::vector<std::vector<std::string>> FRows;
};

// The [Release] times pack and make write: issued, and expires when given.
struct TReleaseTimes {
    std::int64_t Issued = 0;
    std::optional<std::int64_t> Expires;
};

// Text with Times as its [Release] section, then signed with the key in
// KeyPath when one is given (the signature covers the times). Answers
// ExitOk, or the exit code after saying why not.
int ReleaseAndSign(std::string& Text, const TReleaseTimes& Times,
                   const std::optional<std::string>& KeyPath);

// The commands beyond pack and dump; each answers the exit code.
int MakeCatalog(const std::string& TemplatePath, const std::string& ExesFolder,
                const std::string& OutPath, const TReleaseTimes& Times,
                const std::optional<std::string>& KeyPath);
int VerifySite(const std::string& Site, const std::optional<std::string>& KeyPath,
               const std::optional<std::string>& CaPath);
