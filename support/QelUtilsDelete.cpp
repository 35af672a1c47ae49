// Deleting the files and folders that match a wildcard path, the way the
// Windows shell does it: without asking.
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

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<int> CompileMask(const std::string& mask)
{
    std::vector<int> tokens;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char next = i + 1 < mask.size() ? mask[i + 1] : '\0';
        if (mask[i] == '?')
            tokens.push_back(DosQm);
        else if (mask[i] == '*')
            tokens.push_back(next == '.' ? DosStar : Star);
        else if (mask[i] == '.' && (next == '?' || next == '*'))
            tokens.push_back(DosDot);
        else
            tokens.push_back(static_cast<unsigned char>(AsciiUpper(mask[i])));
    }
    return tokens;
}

class TMaskMatcher {
public:
    TMaskMatcher(const std::string& name, const std::string& mask)
        : Name(name), Tokens(CompileMask(mask)), LastDot(name.rfind('.')),
          Seen((Tokens.size() + 1) * (name.size() + 1), 0)
    {
    }

    bool Match(std::size_t t, std::size_t n)
    {
        if (t == Tokens.size())
            return n == Name.size();
        char& seen = Seen[t * (Name.size() + 1) + n]; // each state is tried once
        if (seen)
            return false;
        seen = 1;
        const bool atEnd = n == Name.size();
        switch (Tokens[t]) {
        case Star:
            return Match(t + 1, n) || (!atEnd && Match(t, n + 1));
        case DosStar:
            return Match(t + 1, n) ||
                   (!atEnd && !(Name[n] == '.' && n == LastDot) && Match(t, n + 1));
        case DosQm:
            if (atEnd || Name[n] == '.')
                return Match(t + 1, n);
            return Match(t + 1, n + 1);
        case DosDot:
            if (atEnd)
                return Match(t + 1, n);
            return Name[n] == '.' && Match(t + 1, n + 1);
        default:
            return !atEnd && static_cast<unsigned char>(AsciiUpper(Name[n])) == Tokens[t] &&
                   Match(t + 1, n + 1);
        }
    }

private:
    const std::string& Name;
    std::vector<int> Tokens;
    std::size_t LastDot;
    std::vector<char> Seen;
};

bool HasWildcards(const std::string& mask)
{
    return mask.find_first_of("*?") != std::string::npos;
}

} // namespace

bool MatchesFileMask(const std::string& Name, const std::string& Mask)
{
    return TMaskMatcher(Name, Mask).Match(0, 0);
}

bool DeleteMatchingFiles(const std::string& Path, const std::function<void()>& OnStep)
{
    try {
        const std::size_t cut = Path.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? GetCurrentDir() : Path.substr(0, cut);
        const std::string mask = cut == std::string::npos ? Path : Path.substr(cut + 1);
        if (mask.empty())
            return false;
        // Links are deleted, never followed; a folder reached through a link
        // (itself, or a folder above it on its drive) is left alone.
        const TDeleteOutcome outcome = DeleteMatchingEntries(
            AddBackslash(folder),
            [&mask](const std::string& Name) { return MatchesFileMask(Name, mask); },
            [&OnStep] {
                if (OnStep)
                    OnStep();
            });
        if (!outcome.FolderUsable) {
            qCWarning(lcShellDelete)
                << "not deleting in" << folder.c_str() << ": missing, or reached through a link";
            return false;
        }
        if (outcome.Failed > 0)
            qCWarning(lcShellDelete)
                << "could not delete" << outcome.Failed << "entries in" << folder.c_str();
        return outcome.Failed == 0 && (outcome.Matched || HasWildcards(mask));
    } catch (const std::exception& e) {
        qCWarning(lcShellDelete) << "deleting" << Path.c_str() << e.what();
        return false;
    }
}
