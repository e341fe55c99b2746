// The look of the windows' own scroll bars: flat classic bars (a plain groove, raised arrow
// buttons and thumb, solid arrows) drawn with solid fills only. The application style's bars
// paint gradients and cached pieces on every change of position, which costs as much as a
// view's whole picture; these keep the application style's thickness, so client areas do not
// change, and Qt's own geometry and hit testing, so tracking, paging and the arrows behave as
// before.
#pragma once

class QStyle;

// The one style object of the process, made on first use and kept until it ends (scroll bars
// hold it without owning it). Call from the user-interface thread.
QStyle* ClassicScrollBarStyle();
