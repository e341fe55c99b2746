// Contact sheets: thumbnails of a run's files laid out in cells on sheet images with a header, a
// footer and a caption under each cell, each sheet written in the run's output format as soon as
// its last cell is filled. The work runs on the batch worker; the settings come in one record,
// and the texts are drawn by the call the record names (the platform's text drawing, which the
// dialogs hand in).
#pragma once

#include "core/ImagePtr.h"
#include "editing/BatchOutput.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

class CancelToken;
// The platform's font object: an HFONT is a pointer to one.
struct GdiObject;

// A cell background of this value leaves the cell transparent around a small thumbnail.
constexpr int64_t CONTACT_CELL_TRANSPARENT = -1;
// What a sheet is called when the name typed for it is empty or not a plain file name.
constexpr char CONTACT_SHEET_DEFAULT_NAME[] = "Contact Sheet";

constexpr int CONTACT_FILL_ACROSS = 0; // rows first
constexpr int CONTACT_FILL_DOWN = 1;   // columns first

constexpr int CONTACT_BACKGROUND_STRETCH = 0;
constexpr int CONTACT_BACKGROUND_CENTRE = 1;
constexpr int CONTACT_BACKGROUND_TILE = 2;

// One of the sheet's texts: a name template with how it is drawn. The text and the font belong
// to the page that made the job, which outlives it.
struct ContactSheetText {
    const char* text = nullptr;
    GdiObject* font = nullptr; // an HFONT; null: the default font
    DWORD colour = 0;          // a COLORREF
    int alignment = 1;         // 0 left, 1 centre, 2 right
    int height = 0;            // the text's height in its font, in pixels; 0: not drawn
};

// Draws an expanded text into the rectangle of the sheet, clipped to it, in the text's font,
// colour and alignment. 0 or an error code.
using ContactTextDrawFunction = uint32_t (*)(CRasterImage* sheet, const RECT& rectangle,
                                             const char* text, const ContactSheetText& style);

struct ContactSheetJob {
    int fileCount = 0;
    int nextIndex = 0; // of the next file to place; a file that fails leaves it
    std::string baseName;
    OutputSpec output;
    ImagePtr sheet; // the sheet being filled, then kept for the next sheet of its size
    int newSheet = 1;
    int sheetNumber = 0;              // of the sheet being filled, from 0
    DWORD sheetBackground = 0xFFFFFF; // a COLORREF
    ImagePtr backgroundImage;         // RGB with alpha, or none
    int backgroundMode = CONTACT_BACKGROUND_STRETCH;
    int backgroundOpacity = 255; // 0..255
    ContactSheetText header;
    ContactSheetText footer;
    int leftMargin = 5;
    int topMargin = 5;
    int rightMargin = 5;
    int bottomMargin = 5;
    int rows = 5;
    int columns = 5;
    int horizontalGap = 10;
    int verticalGap = 10;
    int fillOrder = CONTACT_FILL_ACROSS;
    int cellWidth = 100;
    int cellHeight = 105;
    int keepProportions = 1;
    int64_t cellBackground = CONTACT_CELL_TRANSPARENT; // or a COLORREF
    int frameWidth = 0;
    DWORD frameColour = 0; // a COLORREF
    int shadowSize = 0;
    ContactSheetText caption;
    // Draws the header, the footer and the captions; none: no text is drawn.
    ContactTextDrawFunction drawText = nullptr;
    // The run's token (WizardJob::cancel), polled by the thumbnail's load and steps and by the
    // sheet's drawing; none: not cancellable. The sheet's writing does not poll it: the run's
    // end writes what was placed, after a cancel too.
    const CancelToken* cancel = nullptr;
};

// The arrangement of one sheet holding files thumbnails.
struct ContactSheetLayout {
    int columns = 0;
    int rows = 0;
    int width = 0;
    int height = 0;
    int cellOuterWidth = 0;
    int cellOuterHeight = 0;
};
ContactSheetLayout ComputeContactSheetLayout(const ContactSheetJob& job, int files);
// The top-left corner of the cell at a position (from 0) of a sheet.
POINT ContactCellCorner(const ContactSheetJob& job, int position);

// The batch file function (context: the ContactSheetJob): places the file's thumbnail on the
// current sheet, starting a sheet first when one is due and writing it when this was its last
// cell. 0 or the code it logged.
[[nodiscard]] uint32_t PlaceContactThumbnail(const char* outputFolder, const char* sourcePath,
                                             void* context, HANDLE logFile);
// The batch end function: writes a last sheet that was not full, then lets the sheet image go.
void FinishContactSheet(const char* outputFolder, void* context, HANDLE logFile);
// Writes the current sheet under the job's base name. 0 or the code WriteBatchOutput logged.
[[nodiscard]] uint32_t SaveContactSheet(const char* outputFolder, ContactSheetJob* job,
                                        HANDLE logFile);
// The source's thumbnail in its cell (RGB with alpha, the cell's outer size less the caption)
// and its caption expanded. 0 or an error code; nothing is logged.
[[nodiscard]] uint32_t MakeContactThumbnail(ImagePtr* cell, std::string* caption,
                                            const char* sourcePath, const ContactSheetJob* job);
// Expands the date, time, name and size fields of a template into out. now is the local time
// the fields show (null: the clock's, read once). 1, or 0 for no or an empty template.
int ExpandNameTemplate(std::string* out, const char* text, const char* sourcePath,
                       const CRasterImage* image, const std::tm* now = nullptr);
// The lines of a template: one, and one more for each break (a backslash and n or N) that text
// follows; 0 for no or an empty template.
int CountTemplateLines(const char* text);
