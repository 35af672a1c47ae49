// The user's side of an install: what the installer asks and tells, and how it
// shows a transfer and a wait. The installer knows nothing else of the user;
// each face draws these its own way (the window with its boxes and progress
// window; a terminal with lines and a bar).
//
// Texts are windows-1252 byte strings, lines ending with CR LF.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TFolderHandle;

class TInstallUi {
public:
    virtual ~TInstallUi() = default;

    // The kinds of message, as the window shows them.
    enum class TMessage {
        Info,    // what failed or was refused, and what was left as it was
        Plain,   // a report of the tips step, or of a command that cannot run
        Warning, // a warning the user acknowledges (OK)
        Done,    // what was done
    };
    virtual void Tell(TMessage Kind, const std::string& Text) = 0;

    // A question answered with YES or CANCEL; true for YES.
    virtual bool Ask(const std::string& Text) = 0;

    // One transfer, shown from BeginTransfer until the object goes.
    class TTransfer {
    public:
        virtual ~TTransfer() = default;
        // Done bytes arrived; answers whether the user asked to stop.
        virtual bool Progress(std::uint64_t Done) = 0;
        // Called while the transfer runs, bytes or none: the face answers the
        // user meanwhile (Pause, Cancel, repaints). Answers as Progress does.
        virtual bool Pulse() = 0;
        // Whether the user asked to stop; never withdrawn.
        virtual bool Cancelled() = 0;
        // What happens meanwhile, in a line ("Connection lost - trying again
        // in 4 s (attempt 2 of 4)"); empty when the transfer goes on.
        virtual void Say(const std::string& /*Text*/) {}
    };
    // Title names what arrives (a product, a file), Url where from, Size the
    // bytes expected.
    virtual std::unique_ptr<TTransfer>
    BeginTransfer(const std::string& Title, const std::string& Url, std::uint64_t Size) = 0;

    // A wait the user cannot shorten (Wine making its prefix), shown from
    // BeginWait until the object goes.
    class TWait {
    public:
        virtual ~TWait() = default;
    };
    virtual std::unique_ptr<TWait> BeginWait(const std::string& Text) = 0;

    // Lets the face handle what happened while the installer did not look
    // (clicks made while a setup ran).
    virtual void Pump() = 0;

    // Deletes the entries of Folder that Mask matches (wildcards as the shell
    // takes them), with whatever progress the face shows for a deletion that
    // takes long; true when every match is gone (ShellDeleteFiles).
    virtual bool DeleteFiles(const TFolderHandle& Folder, const std::string& Mask) = 0;
};
