// The top-level error handler: an exception that leaves an event handler is
// shown with its message in the plain box, and the program goes on. The
// application's event dispatch calls it, and so do the widgets here that run
// handlers of their own (TAdvToolButton::OnClick), so that an exception never
// unwinds through the toolkit's input handling.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <exception>

// Shows the message of E (an installer Exception or any std::exception) in
// the plain box. The message is an 8-bit ANSI text.
void ApplicationHandleException(const std::exception& E);

// For an exception of unknown type.
void ApplicationHandleUnknownException();

// Runs Handler; an exception that leaves it goes to ApplicationHandleException.
template <typename F> void RunGuarded(F&& Handler)
{
    try {
        Handler();
    } catch (const std::exception& E) {
        ApplicationHandleException(E);
    } catch (...) {
        ApplicationHandleUnknownException();
    }
}
