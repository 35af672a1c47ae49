// Build-time packer of the tips archive: mkzip <archive> <file>...
//
// Writes a ZIP archive of the given files, in the given order, under their
// plain file names. The bytes depend on the files' contents only, so every
// build makes the same archive: each member is raw-deflated at level 9, needs
// version 2.0, has no flags, extra field or comment, and carries one fixed DOS
// time and date; the archive has no comment.
#include "resources/ZipBuilder.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string BaseName(const std::string& Path)
{
    const auto Slash = Path.find_last_of("/\\");
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: mkzip <archive> <file>...\n";
        return 2;
    }
    try {
        std::vector<TZipMember> Members;
        for (int I = 2; I < argc; ++I) {
            std::ifstream In(argv[I], std::ios::binary);
            if (!In)
                throw std::runtime_error(std::string("cannot read ") + argv[I]);
            Members.push_back({BaseName(argv[I]), {std::istreambuf_iterator<char>(In), {}}, 8, 9});
        }
        const std::string Archive = BuildZip(Members).Bytes;

        std::ofstream Out(argv[1], std::ios::binary | std::ios::trunc);
        Out.write(Archive.data(), static_cast<std::streamsize>(Archive.size()));
        Out.close();
        if (!Out)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& E) {
        std::cerr << "mkzip: " << E.what() << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
