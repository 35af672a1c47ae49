// Deleting the files and folders that match a wildcard path, the way the
// Windows shell does it: without asking, with a progress window only when it
// takes long.
#include "platform/Platform.h"
#include "support/QelUtils.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <filesystem>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcShellDelete, "cvsetup.support.delete")

namespace fs = std::filesystem;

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

// Shown only when the deletion takes long; moved at most every 50 ms.
class TDeleteProgress {
public:
    explicit TDeleteProgress(int total)
    {
        if (total == 0 || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return;
        Dialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
        Dialog->setObjectName(QStringLiteral("ShellDeleteProgress"));
        Dialog->setWindowTitle(ApplicationTitle());
        Dialog->setLabelText(QStringLiteral("Deleting..."));
        Dialog->setCancelButton(nullptr);
        Dialog->setWindowModality(Qt::ApplicationModal);
        Dialog->setMinimumDuration(400);
        Dialog->setRange(0, total);
        Dialog->setValue(0);
        Clock.start();
    }

    void Step(int done)
    {
        if (Dialog && Clock.elapsed() >= 50) {
            Dialog->setValue(done);
            Clock.restart();
        }
    }

private:
    std::unique_ptr<QProgressDialog> Dialog;
    QElapsedTimer Clock;
};

} // namespace

bool MatchesFileMask(const std::string& Name, const std::string& Mask)
{
    return TMaskMatcher(Name, Mask).Match(0, 0);
}

bool ShellDeleteFiles(const std::string& Path, bool AllowUndo)
{
    (void)AllowUndo; // a prefix has no recycle bin
    try {
        const std::size_t cut = Path.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? GetCurrentDir() : Path.substr(0, cut);
        const std::string mask = cut == std::string::npos ? Path : Path.substr(cut + 1);
        const std::string hostFolder = HostPath(AddBackslash(folder));
        std::error_code error;
        if (mask.empty() || hostFolder.empty() || !fs::is_directory(hostFolder, error))
            return false;

        // Everything to delete, children before their folder; links are
        // deleted, never followed.
        std::vector<fs::path> doomed;
        bool matched = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(hostFolder, error)) {
            if (!MatchesFileMask(Utf8ToAnsi(entry.path().filename().string()), mask))
                continue;
            matched = true;
            std::vector<fs::path> inside;
            std::error_code inner;
            if (entry.is_directory(inner) && !entry.is_symlink(inner)) {
                for (auto it = fs::recursive_directory_iterator(entry.path(), inner);
                     !inner && it != fs::recursive_directory_iterator(); it.increment(inner))
                    inside.push_back(it->path());
            }
            doomed.insert(doomed.end(), inside.rbegin(), inside.rend());
            doomed.push_back(entry.path());
        }
        if (error)
            qCWarning(lcShellDelete) << "listing" << hostFolder.c_str() << error.message().c_str();
        bool allDeleted = !error && (matched || HasWildcards(mask));

        TDeleteProgress progress(static_cast<int>(std::min<std::size_t>(doomed.size(), 1 << 30)));
        int done = 0;
        for (const fs::path& item : doomed) {
            std::error_code removeError;
            fs::remove(item, removeError);
            if (removeError) {
                qCWarning(lcShellDelete)
                    << "cannot delete" << item.c_str() << removeError.message().c_str();
                allDeleted = false;
            }
            progress.Step(++done);
        }
        return allDeleted;
    } catch (const std::exception& e) {
        qCWarning(lcShellDelete) << "deleting" << Path.c_str() << e.what();
        return false;
    }
}
