// Answering modal runs without a person. Every modal run of the framework (dialogs, property
// sheets, message boxes, the file, colour and folder dialogs) first offers itself to the
// installed hook; tests install one that plays a script of answers. With a hook installed, a
// run that is still open after the waiting time is reported to the hook and ended, so that no
// test ever blocks on a modal loop.
#pragma once

#include "platform/framework/WinUser.h"

#include <string>

class CWnd;

enum ModalKind {
    MODAL_DIALOG,
    MODAL_PROPERTY_SHEET,
    MODAL_MESSAGE_BOX,
    MODAL_FILE_DIALOG,
    MODAL_COLOR_DIALOG,
    MODAL_FOLDER_PICKER,
    MODAL_FONT_DIALOG,
};

struct ModalRun {
    ModalKind kind = MODAL_DIALOG;
    UINT templateId = 0;    // dialog template id; 0 for the other kinds
    CWnd* window = nullptr; // the dialog, sheet or common dialog object; null for message boxes
    HWND handle = nullptr;  // its window
    std::string text;       // message boxes: the text
    std::string caption;    // message boxes: the title; dialogs: the window text
    UINT type = 0;          // message boxes: the MB_ flags
    int result = 0;         // message boxes: the answer the hook gives (IDOK, IDYES...)
};

class CModalHook {
public:
    virtual ~CModalHook() = default;
    // Called inside the modal loop once the window is shown (for message boxes, instead of
    // showing one). The hook acts on the window (sets controls, presses buttons) and returns
    // true when it answered; a message box's answer goes into run.result.
    virtual bool Answer(ModalRun& run) = 0;
    // The run was not answered, or still open, when the waiting time ran out; the framework
    // ends it after this call (dialogs with IDABORT, message boxes with IDCANCEL).
    virtual void Unanswered(const ModalRun& run) = 0;
};

// Installs the hook (null: people answer). Not owned.
void AfxSetModalHook(CModalHook* hook);
CModalHook* AfxGetModalHook();
// How long a hooked run may stay open; 10 seconds unless set.
void AfxSetModalTimeout(int milliseconds);
int AfxGetModalTimeout();
