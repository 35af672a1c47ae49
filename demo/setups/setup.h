/* What the demo's setup programs share: plain Win32, no C runtime.
 *
 * Every setup is built per product by demo_build_setup (demo/lib.sh) with
 * these texts defined on the compiler's command line:
 *
 *   SETUP_FILE     the setup's file name on the site ("nova_setup.exe")
 *   SETUP_NAME     the product's display name ("Nova Analyzer")
 *   SETUP_VERSION  the version it installs, also its version resource's
 *   SETUP_FOLDER   the install folder below c:\corvantis ("nova")
 *   SETUP_PROGRAM  the program file it installs ("novaan.exe")
 *
 * A setup only works in a prefix the demo made (C:\cvsetup-demo-prefix
 * exists), so that a user's own prefix is never touched, and appends what it
 * did to C:\setup-log.txt, a line each: "12:34:56 nova_setup.exe: ...". */
#ifndef CVDEMO_SETUP_H
#define CVDEMO_SETUP_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#define SETUP_MARKER "C:\\cvsetup-demo-prefix"
#define SETUP_LOG "C:\\setup-log.txt"

/* Exit codes: done, nothing to do, failed. */
#define SETUP_OK 0
#define SETUP_NOTHING 1
#define SETUP_FAILED 2

static char LineBuffer[2048];
static char PathBuffer[MAX_PATH + 1];

/* Appends TEXT to BUFFER (of SIZE bytes) without overrunning it. */
static inline void Append(char* buffer, int size, const char* text)
{
    int at = lstrlenA(buffer);
    while (*text && at < size - 1)
        buffer[at++] = *text++;
    buffer[at] = '\0';
}

static inline void AppendNumber(char* buffer, int size, unsigned long value)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 15);
    char text[16];
    int i;
    for (i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Append(buffer, size, text);
}

static inline void WriteTo(HANDLE handle, const char* text)
{
    DWORD written;
    if (handle != NULL && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text, (DWORD)lstrlenA(text), &written, NULL);
}

/* Logs one line: to standard output and appended to C:\setup-log.txt. */
static inline void Say(const char* first, const char* second, const char* third)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char* line = LineBuffer;
    line[0] = '\0';
    char clock[9] = {(char)('0' + now.wHour / 10),   (char)('0' + now.wHour % 10),   ':',
                     (char)('0' + now.wMinute / 10), (char)('0' + now.wMinute % 10), ':',
                     (char)('0' + now.wSecond / 10), (char)('0' + now.wSecond % 10), '\0'};
    Append(line, sizeof LineBuffer, clock);
    Append(line, sizeof LineBuffer, " " SETUP_FILE ": ");
    Append(line, sizeof LineBuffer, first);
    if (second)
        Append(line, sizeof LineBuffer, second);
    if (third)
        Append(line, sizeof LineBuffer, third);
    Append(line, sizeof LineBuffer, "\r\n");
    WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), line);
    HANDLE log = CreateFileA(SETUP_LOG, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    WriteTo(log, line);
    if (log != INVALID_HANDLE_VALUE)
        CloseHandle(log);
}

/* Logs a failed step with Windows' error code. */
static inline int Failed(const char* what, const char* path)
{
    static char detail[64];
    detail[0] = '\0';
    Append(detail, sizeof detail, " (error ");
    AppendNumber(detail, sizeof detail, GetLastError());
    Append(detail, sizeof detail, ")");
    Say(what, path, detail);
    return SETUP_FAILED;
}

static inline BOOL IsFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* Makes a folder; one that is there already is fine. */
static inline BOOL MakeFolder(const char* path)
{
    return CreateDirectoryA(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

/* Writes SIZE bytes to PATH, replacing what it held. */
static inline BOOL WriteWhole(const char* path, const void* data, DWORD size)
{
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, size, &written, NULL) && written == size;
    DWORD error = GetLastError();
    if (!CloseHandle(file))
        ok = FALSE;
    else
        SetLastError(error);
    return ok;
}

/* The product's own work; answers the exit code. */
static int Install(void);

/* The entry point (the programs are linked without a C runtime). */
void SetupMain(void)
{
    if (!IsFile(SETUP_MARKER)) {
        WriteTo(GetStdHandle(STD_ERROR_HANDLE),
                SETUP_FILE ": this is not a prefix made by the cvsetup demo (no " SETUP_MARKER
                           "); nothing installed\r\n");
        ExitProcess(SETUP_FAILED);
    }
    DWORD length = GetModuleFileNameA(NULL, PathBuffer, MAX_PATH);
    PathBuffer[length <= MAX_PATH ? length : MAX_PATH] = '\0';
    Say("started as ", PathBuffer, NULL);
    ExitProcess((UINT)Install());
}

#endif
