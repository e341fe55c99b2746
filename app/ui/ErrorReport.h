// Telling the user about an error code, and offering the batch error log.
#pragma once

#include <cstdint>

class CWnd;

// Shows the code's message in a message box (MB_OK, the application's title) and returns the
// box's answer; 0 without any output for 0, ERR_CANCELLED and ERR_READ_CANCELLED.
int ReportError(uint32_t code);

// A file that could not be read, as the file operations say it: the file's name and the code's
// reason ("An error occurred while reading the file "x.png"" and "Access is denied."). Silent
// like ReportError.
int ReportFileReadError(const char* path, uint32_t code);

// Loads the log at the path into the batch log dialog and runs it when that succeeded.
void ShowBatchLogDialog(const char* path, CWnd* parent);
