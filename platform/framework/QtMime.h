// The program's MIME entries (WinOleMime.h) as Qt carries them, for the clipboard and for drags.
#pragma once

#include "platform/win32/WinOleMime.h"

class QMimeData;

// A new QMimeData holding the entries, for its taker to own.
QMimeData* NewQMimeData(const MimeData& entries);

// The entries of the types the program reads of another program's data: the file lists and the
// registered formats, and one form of a picture (BMP, else PNG). Other types are never fetched.
MimeData ReadableMimeEntries(const QMimeData& mime);
