// The table from error code to message, and the batch error log's lines.
#include "core/ErrorMessages.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinResource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
namespace error_messages_test {

// Message texts come from a resource library, so it is loaded once before the first test of the
// suite. A module that is already set is kept.
class ErrorMessagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
    }
};

TEST_F(ErrorMessagesTest, ACodeOfEachFamilyFindsItsMessage) {
    struct Case {
        const char* family;
        uint32_t code;
        uint32_t messageId;
    };
    // Several codes can share one message, as 39 and 112 both give 59397. Codes without a row,
    // whether they lie below, between or above the rows, must give ERR_GENERIC_MESSAGE_ID and not
    // the message of a neighbouring row.
    const Case cases[] = {
        {"Win32: file not found", 2, 59395},
        {"Win32: disk full (39)", 39, 59397},
        {"Win32: disk full (112) shares the message", 112, 59397},
        {"Win32: seek error", 25, 59406},
        {"Win32: seek on a device shares it", 132, 59406},
        {"Win32: already exists", 183, 228},
        {"general", ERR_GENERAL, 59600},
        {"unsupported", ERR_UNSUPPORTED, 59407},
        {"single level", ERR_SINGLE_LEVEL, 59409},
        {"last of the first run (PCX)", 0x2000000D, 59419},
        {"first JPEG code", 0x2000000E, 59422},
        {"JPEG segment length", ERR_JPEG_BAD_LENGTH, 59431},
        {"last JPEG code", 0x2000003C, 59468},
        {"Targa", 0x2000003E, 59421},
        {"not a TIFF file", ERR_TIFF_NOT_TIFF, 59506},
        {"TIFF before the gap", ERR_TIFF_BLOCK_INDEX, 59508},
        {"TIFF after the gap", ERR_TIFF_LAYOUT, 59509},
        {"TIFF beyond data", ERR_TIFF_BEYOND_DATA, 59517},
        {"PNG signature", ERR_PNG_SIGNATURE, 59518},
        {"PNG chunk type", ERR_PNG_CHUNK_TYPE, 59524},
        {"printer", ERR_NO_PRINTER, 59503},
        {"document", 0x20000FA3, 229},
        {"capture", ERR_CAPTURE_NO_REGION, 34843},
        {"TIFF code without a row", ERR_TIFF_CANNOT_WRITE, ERR_GENERIC_MESSAGE_ID},
        {"zlib data error", ERR_ZLIB_BASE + 3, ERR_GENERIC_MESSAGE_ID},
        {"end of data", 38, ERR_GENERIC_MESSAGE_ID},
        {"bad argument", 87, ERR_GENERIC_MESSAGE_ID},
        {"XBM header", ERR_XBM_HEADER, ERR_GENERIC_MESSAGE_ID},
        {"no document", ERR_NO_DOCUMENT, ERR_GENERIC_MESSAGE_ID},
        {"palette and icon codes", 0x20000FAF, ERR_GENERIC_MESSAGE_ID},
        {"catalogue", ERR_SQLITE_BASE + 5, ERR_GENERIC_MESSAGE_ID},
        {"below every row", 1, ERR_GENERIC_MESSAGE_ID},
        {"above every row", 0x7FFFFFFF, ERR_GENERIC_MESSAGE_ID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetErrorMessageId(c.code), c.messageId) << c.family;
        // Codes that fall back to the generic message are held to this as well, so a caller gets
        // some text for each code listed here.
        EXPECT_FALSE(LoadErrorMessage(c.code).empty())
            << c.family << ": the library lacks the text";
    }
}

// Walks the table itself, so a new row is covered without a change here. Two rows with the same
// code but different messages would fail, since the lookup can return just one of them.
TEST_F(ErrorMessagesTest, EveryRowIsFoundAndHasItsText) {
    for (const ErrorMessageRow& row : ErrorMessageTable) {
        EXPECT_EQ(GetErrorMessageId(row.code), row.messageId) << std::hex << row.code;
        EXPECT_NE(FindStringResource(GetResourceModule(), row.messageId), nullptr) << row.messageId;
    }
}

// Writes one entry to a fresh file and returns the file's raw bytes, so the tests see the exact
// line ends. An entry that writes nothing gives an empty string.
std::string LogOf(const char* text, uint32_t code) {
    std::string path = UniqueTestPath(".log");
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    WriteErrorLogLine(file, text, code);
    // The handle was opened without sharing and is closed before the file is read back.
    CloseHandle(file);
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

TEST_F(ErrorMessagesTest, LogLinesAreTextThenMessageEachEndedByALineFeed) {
    // The expected text comes from the library too, so the test fixes the layout of the log and
    // not the wording.
    std::string notFound = LoadErrorMessage(2);
    EXPECT_EQ(LogOf("/pictures/a.jpg", 2), "/pictures/a.jpg\n" + notFound + "\n");
    EXPECT_EQ(LogOf("", 2), "\n" + notFound + "\n") << "an empty text still begins with 0x0A";
    EXPECT_EQ(LogOf(nullptr, 2), "\n" + notFound + "\n");
    // Success (0) and a cancelled operation are not errors to log: not even the text line is
    // written.
    EXPECT_EQ(LogOf("quiet", 0), "");
    EXPECT_EQ(LogOf("quiet", ERR_CANCELLED), "");
    WriteErrorLogLine(INVALID_HANDLE_VALUE, "nothing", 2); // no file: nothing happens
}

} // namespace error_messages_test
} // namespace
