// Deleting the files and folders that match a wildcard path, the way the
// Windows shell does it: without asking.
#include "platform/FolderHandle.h"
#include "platform/NoFollow.h"
#include "platform/Platform.h"
#include "support/QelUtils.h"

#include <QLoggingCategory>
#include <vector>

Q_LOGGING_CATEGORY(lcShellDelete, "cvsetup.support.delete")

namespace {

// Tokens of a file mask after the conversion Windows applies to the masks it
// is given: "?" always, "*" before "." and "." before a wildcard take their
// DOS meanings, which is why "*.*" matches names without a dot.
enum TMaskToken : int {
    Star = 256, // any run of characters
    DosStar,    // any run of characters that does not take the name's last "."
    DosQm,      // one character other than "."; nothing before a "." or the end
    DosDot,     // a "." or the end of the name
};

char AsciiUpper(char C)
{
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

std::vector<int> CompileMask(const std::string& Mask)
{
    std::vector<int> Tokens;
    for (std::size_t I = 0; I < Mask.size(); ++I) {
        const char Next = I + 1 < Mask.size() ? Mask[I + 1] : '\0';
        if (Mask[I] == '?')
            Tokens.push_back(DosQm);
        else if (Mask[I] == '*')
            Tokens.push_back(Next == '.' ? DosStar : Star);
        else if (Mask[I] == '.' && (Next == '?' || Next == '*'))
            Tokens.push_back(DosDot);
        else
            Tokens.push_back(static_cast<unsigned char>(AsciiUpper(Mask[I])));
    }
    return Tokens;
}

class TMaskMatcher {
public:
    TMaskMatcher(const std::string& FileName, const std::string& Mask)
        : FName(FileName), FTokens(CompileMask(Mask)), FLastDot(FileName.rfind('.')),
          FSeen((FTokens.size() + 1) * (FileName.size() + 1), 0)
    {
    }

    bool Match(std::size_t T, std::size_t N)
    {
        if (T == FTokens.size())
            return N == FName.size();
        char& Tried = FSeen[T * (FName.size() + 1) + N]; // each state is tried once
        if (Tried)
            return false;
        Tried = 1;
        const bool AtEnd = N == FName.size();
        switch (FTokens[T]) {
        case Star:
            return Match(T + 1, N) || (!AtEnd && Match(T, N + 1));
        case DosStar:
            return Match(T + 1, N) ||
                   (!AtEnd && !(FName[N] == '.' && N == FLastDot) && Match(T, N + 1));
        case DosQm:
            if (AtEnd || FName[N] == '.')
                return Match(T + 1, N);
            return Match(T + 1, N + 1);
        case DosDot:
            if (AtEnd)
                return Match(T + 1, N);
            return FName[N] == '.' && Match(T + 1, N + 1);
        default:
            return !AtEnd && static_cast<unsigned char>(AsciiUpper(FName[N])) == FTokens[T] &&
                   Match(T + 1, N + 1);
        }
    }

private:
    const std::string& FName;
    std::vector<int> FTokens;
    std::size_t FLastDot;
    std::vector<char> FSeen;
};

bool HasWildcards(const std::string& Mask)
{
    return Mask.find_first_of("*?") != std::string::npos;
}

} // namespace

bool MatchesFileMask(const std::string& Name, const std::string& Mask)
{
    return TMaskMatcher(Name, Mask).Match(0, 0);
}

namespace {

// Deletes what matches Mask with Delete, which walks one folder (Where, for the
// log) without following links. Raises nothing.
bool DeleteMask(const std::string& Where, const std::string& Mask,
                const std::function<void()>& OnStep,
                const std::function<TDeleteOutcome(const std::function<bool(const std::string&)>&,
                                                   const std::function<void()>&)>& Delete)
{
    try {
        if (Mask.empty())
            return false;
        const TDeleteOutcome Outcome =
            Delete([&Mask](const std::string& Name) { return MatchesFileMask(Name, Mask); },
                   [&OnStep] {
                       if (OnStep)
                           OnStep();
                   });
        if (!Outcome.FolderUsable) {
            qCWarning(lcShellDelete)
                << "not deleting in" << Where.c_str() << ": missing, or reached through a link";
            return false;
        }
        if (Outcome.Failed > 0)
            qCWarning(lcShellDelete)
                << "could not delete" << Outcome.Failed << "entries in" << Where.c_str();
        return Outcome.Failed == 0 && (Outcome.Matched || HasWildcards(Mask));
    } catch (const std::exception& E) {
        qCWarning(lcShellDelete) << "deleting" << Mask.c_str() << "in" << Where.c_str() << E.what();
        return false;
    }
}

} // namespace

bool DeleteMatchingFiles(const std::string& Path, const std::function<void()>& OnStep)
{
    const std::size_t Cut = Path.find_last_of("\\/");
    const std::string Mask = Cut == std::string::npos ? Path : Path.substr(Cut + 1);
    // Links are deleted, never followed; a folder reached through a link
    // (itself, or a folder above it on its drive) is left alone.
    return DeleteMask(Path, Mask, OnStep, [&Path, Cut](const auto& Matches, const auto& Step) {
        const std::string Folder = Cut == std::string::npos ? GetCurrentDir() : Path.substr(0, Cut);
        return DeleteMatchingEntries(AddBackslash(Folder), Matches, Step);
    });
}

bool DeleteMatchingFiles(const TFolderHandle& Folder, const std::string& Mask,
                         const std::function<void()>& OnStep)
{
    return DeleteMask(Folder.WindowsFolder(), Mask, OnStep,
                      [&Folder](const auto& Matches, const auto& Step) {
                          return Folder.DeleteMatching(Matches, Step);
                      });
}
