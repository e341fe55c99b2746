// Handlers connected straight to a Qt signal (a hosted Qt widget's, the media player's) are called
// by the toolkit's event loop, outside the window messages' dispatch and so outside its catch of
// exhausted memory; an exception out of them would cross the toolkit and end the program. They
// are connected through AfxConnectSignal, which puts the dispatch's boundary around them: a
// handler out of memory ends there, and the user is told as for a message's handler.
#pragma once

#include <QObject>

#include <new>
#include <utility>

// Tells the user that memory ran out in a handler, as the message dispatch does.
void AfxReportHandlerOutOfMemory();

namespace afx_signal {

// The handler inside the boundary, taking the same arguments, so that the toolkit hands it as
// many of the signal's arguments as the handler takes.
template <class Handler, class Class, class... Arguments>
auto Guard(Handler handler, void (Class::*)(Arguments...) const) {
    return [handler = std::move(handler)](Arguments... arguments) {
        try {
            handler(std::forward<Arguments>(arguments)...);
        } catch (const std::bad_alloc&) {
            AfxReportHandlerOutOfMemory();
        }
    };
}

} // namespace afx_signal

// QObject::connect of a signal to a handler (a lambda), run while context lives.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection AfxConnectSignal(const Sender* sender, Signal signal,
                                         const QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context,
                            afx_signal::Guard(std::move(handler), &Handler::operator()));
}
