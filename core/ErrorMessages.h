// The messages of error codes: the table from code to the id of its message string in the
// resource library, and the batch error log's lines.
#pragma once

#include "platform/win32/WinHandle.h"

#include <cstdint>
#include <string>

struct ErrorMessageRow {
    uint32_t code;
    uint32_t messageId;
};

// The message of every code without a row of its own.
constexpr uint32_t ERR_GENERIC_MESSAGE_ID = 59398;
constexpr int ERROR_MESSAGE_TABLE_ROWS = 104;
// Kept in ascending order of code in the source, so that no thread ever sorts it.
extern const ErrorMessageRow ErrorMessageTable[ERROR_MESSAGE_TABLE_ROWS];

// The message string id of a code; ERR_GENERIC_MESSAGE_ID when the code has no row.
[[nodiscard]] uint32_t GetErrorMessageId(uint32_t code);

// The message of a code from the resource module, at most 255 characters; empty when the
// module lacks the string.
std::string LoadErrorMessage(uint32_t code);

// Why a failure happened, in words: the system's text of a Win32 code, which the message table
// gives only its generic message for, else the code's message (LoadErrorMessage).
std::string LoadErrorReason(uint32_t code);

// Appends to an open, writable file: the text (when not empty), a 0x0A byte, the code's message
// (when not empty), a 0x0A byte. Nothing for an invalid handle, code 0 or ERR_CANCELLED.
void WriteErrorLogLine(HANDLE file, const char* text, uint32_t code);
