/*
 * Builds sheet images out of a run's source files, called once per file and once at the end. Each
 * call loads a source, shrinks it to a cell, frames it and blends it onto the current sheet; the
 * call that fills the last cell also has the sheet written. The job record carries the state
 * between calls: nextIndex picks the cell, newSheet says a sheet is due, sheetNumber drives names
 * and footers, and the sheet image is kept for reuse. One layout function supplies the measures
 * for both the sheet's size and the cell corners, so the two agree. Texts are templates, expanded
 * before they are drawn.
 */
#include "editing/ContactSheet.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/FileByteStream.h"
#include "formats/FileTypeDetection.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"
#include "processing/Borders.h"
#include "processing/ColorValue.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

int ExpandInto(std::string* out, const char* text, const char* sourcePath,
               const CRasterImage* image, const std::tm* now);

// Falls back to out of memory when the image recorded no code, so a failure is not passed on as 0,
// which callers read as success.
uint32_t ImageFailure(const CRasterImage* image) {
    return image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;
}

bool HasHeader(const ContactSheetJob& job) {
    return job.header.height > 0;
}

// Used as a divisor for the sheet number and the position, so rows and columns must both be at
// least 1.
int CellsPerSheet(const ContactSheetJob& job) {
    return job.rows * job.columns;
}

// Draws a text of the sheet through the job's call; without one the sheet has no texts.
uint32_t DrawJobText(const ContactSheetJob& job, CRasterImage* sheet, const RECT& rectangle,
                     const char* text, const ContactSheetText& style) {
    // Nothing to draw counts as success, so an empty text or a rectangle squeezed to nothing by
    // the margins does not stop the sheet.
    if (job.drawText == nullptr || rectangle.right <= rectangle.left ||
        rectangle.bottom <= rectangle.top || text == nullptr || text[0] == '\0')
        return 0;
    return job.drawText(sheet, rectangle, text, style);
}

// A new image laid out like the model, created at the size. 0 or the code.
uint32_t MakeSizedImageLike(ImagePtr* out, CRasterImage* model, int32_t width, int32_t height) {
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    image->pagingEnabled = 0;
    // The layout is copied before Create, which allocates by it. The caller's pointer is set only
    // once everything has worked.
    if (uint32_t code = CopyImageLayout(image.get(), model); code != 0)
        return code;
    if (!image->Create(width, height))
        return ImageFailure(image.get());
    *out = std::move(image);
    return 0;
}

// The file name of a path: what follows its last '/'.
const char* FileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The background image over a fresh sheet. Its failures leave the sheet as it is; only a
// cancel is answered (ERR_CANCELLED), else 0.
uint32_t PaintBackgroundImage(CRasterImage* sheet, const ContactSheetJob& job,
                              CProgressSink* progress) {
    CRasterImage* background = job.backgroundImage.get();
    if (background == nullptr)
        return 0;
    auto cancelled = [](int code) { return code == static_cast<int>(ERR_CANCELLED); };
    // Declared out here because background may point into it until the blend below is done.
    ImagePtr resized;
    if (job.backgroundMode == CONTACT_BACKGROUND_STRETCH &&
        (background->width != sheet->width || background->rowCount != sheet->rowCount)) {
        ImagePtr copy;
        if (MakeSizedImageLike(&copy, background, sheet->width, sheet->rowCount) == 0) {
            const int code =
                ResizeImage(copy.get(), background, GetResampleFilterSetting(), progress);
            if (cancelled(code))
                return ERR_CANCELLED;
            // When the resize fails, background still points to the original, which is then drawn
            // centred at its own size.
            if (code == 0) {
                resized = std::move(copy);
                background = resized.get();
            }
        }
    }
    int code;
    if (job.backgroundMode == CONTACT_BACKGROUND_TILE) {
        code = TileImage(sheet, background, job.backgroundOpacity, progress);
    } else {
        // A background larger than the sheet gets a negative corner, so its middle still falls on
        // the sheet's middle: 1000 wide on an 800 wide sheet starts at -100. A stretched one
        // starts at 0, 0.
        const int32_t x = (sheet->width - background->width) / 2;
        const int32_t y = (sheet->rowCount - background->rowCount) / 2;
        code = BlendImages(sheet, x, y, background->width, background->rowCount, nullptr, 0, 0,
                           background, 0, 0, nullptr, 0, 0, job.backgroundOpacity, progress);
    }
    return cancelled(code) ? ERR_CANCELLED : 0;
}

// The footer's text with the sheet's number when the run has more than one sheet.
std::string FooterText(const ContactSheetJob& job) {
    // The footer text must not be null here; StartSheet tests it first.
    std::string text = job.footer.text;
    // With 25 cells, 25 files make one sheet and get no number, while 26 files make two and both
    // are numbered, from 1.
    if (job.fileCount > CellsPerSheet(job)) {
        char number[64];
        const char* format = FindStringResource(GetResourceModule(), IDS_CONTACT_SHEET_PAGE);
        if (format != nullptr && format[0] != '\0')
            std::snprintf(number, sizeof number, format, job.sheetNumber + 1);
        else
            std::snprintf(number, sizeof number, "%d", job.sheetNumber + 1);
        text += ' ';
        // The number joins the template rather than the finished text, so it passes through
        // ExpandNameTemplate with the rest.
        text += number;
    }
    return text;
}

// Makes, fills and titles the sheet for the files from the next index on. 0 or the code.
uint32_t StartSheet(ContactSheetJob* job, CProgressSink* progress) {
    const int cells = CellsPerSheet(*job);
    // The last sheet is sized for the files left: with 60 files and 25 cells, sheet 2 gets min(25,
    // 60 - 50) = 10. The caller must have set sheetNumber before this.
    const int files = std::min(cells, job->fileCount - job->sheetNumber * cells);
    const ContactSheetLayout layout = ComputeContactSheetLayout(*job, files);
    // A sheet of the right size is used again; the fill below wipes the pictures of the sheet
    // before.
    if (job->sheet == nullptr || job->sheet->width != layout.width ||
        job->sheet->rowCount != layout.height) {
        // The old sheet goes first, so that two full sheets are not held in memory at once.
        job->sheet.reset();
        ImagePtr sheet(CreateRasterImage(0));
        if (sheet == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        sheet->pixelFormat = PIXEL_RGB;
        sheet->bitsPerChannel = 8;
        sheet->hasAlpha = 0;
        if (!sheet->Create(layout.width, layout.height))
            return ImageFailure(sheet.get());
        job->sheet = std::move(sheet);
    }
    CRasterImage* sheet = job->sheet.get();
    if (int code = FillImageWithColor(sheet, job->sheetBackground, progress); code != 0)
        return static_cast<uint32_t>(code);
    if (uint32_t code = PaintBackgroundImage(sheet, *job, progress); code != 0)
        return code;

    std::string text;
    // No source file belongs to a sheet, so name fields expand to nothing and the size field shows
    // the sheet's own size. A template of name fields alone therefore answers 1 with an empty
    // text, which is why both are tested.
    if (HasHeader(*job) && ExpandNameTemplate(&text, job->header.text, nullptr, sheet) != 0 &&
        !text.empty()) {
        // The layout reserves the header's height plus 4: 2 pixels above this rectangle and 2
        // below it.
        const RECT area = {job->leftMargin + 2, job->topMargin + 2,
                           sheet->width - job->rightMargin - 2,
                           job->topMargin + job->header.height + 2};
        if (uint32_t code = DrawJobText(*job, sheet, area, text.c_str(), job->header); code != 0)
            return code;
    }
    // An empty footer text leaves out the sheet number too, since the number is only ever added to
    // a text.
    if (job->footer.height > 0 && job->footer.text != nullptr && job->footer.text[0] != '\0') {
        const std::string footer = FooterText(*job);
        if (ExpandNameTemplate(&text, footer.c_str(), nullptr, sheet) != 0 && !text.empty()) {
            // Measured up from the bottom edge, with 2 of the footer's 4 spare pixels below the
            // text and 2 above it.
            const RECT area = {
                job->leftMargin + 2, sheet->rowCount - job->bottomMargin - 2 - job->footer.height,
                sheet->width - job->rightMargin - 2, sheet->rowCount - job->bottomMargin - 2};
            if (uint32_t code = DrawJobText(*job, sheet, area, text.c_str(), job->footer);
                code != 0)
                return code;
        }
    }
    return 0;
}

// "<base><number>." as the writer's source name: the dot ends the name there, so a base name
// holding dots keeps them.
std::string SheetSourceName(const ContactSheetJob& job) {
    // Outside the numbered mode, a base name of Trip gives "Trip." for the first sheet and
    // "Trip1." for the second; a base name of a/b is replaced by the default name.
    const std::string& base = job.baseName;
    // The name is one component of a path inside the output folder, never a way out of it.
    std::string name =
        base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos
            ? std::string(CONTACT_SHEET_DEFAULT_NAME)
            : base;
    // The run's later sheets are told apart from its first in every mode, as the numbered mode
    // tells them apart in an empty folder; the numbered mode numbers them itself.
    if (job.sheetNumber > 0 && job.output.existsMode != OUTPUT_NUMBERED_NAME)
        name += std::to_string(job.sheetNumber);
    return name + '.';
}

} // namespace

// Sizes a sheet to the files it holds, so a part-filled one has no empty rows or columns at its
// end. The fill direction is capped by the job and the other is rounded up: across 5 columns, 7
// files take 5 columns and (7 + 4) / 5 = 2 rows, and 3 files take 3 columns and 1 row. files must
// not exceed the cells of a sheet, as the rounded-up side is not capped.
ContactSheetLayout ComputeContactSheetLayout(const ContactSheetJob& job, int files) {
    ContactSheetLayout layout;
    // At least one file is assumed, which keeps the divisors below from being 0.
    const int n = std::max(files, 1);
    if (job.fillOrder == CONTACT_FILL_DOWN) {
        layout.rows = std::min(job.rows, n);
        layout.columns = (n + layout.rows - 1) / layout.rows;
    } else {
        layout.columns = std::min(job.columns, n);
        layout.rows = (n + layout.columns - 1) / layout.columns;
    }
    layout.cellOuterWidth = job.cellWidth + 2 * job.frameWidth + job.shadowSize;
    layout.cellOuterHeight = job.cellHeight + 2 * job.frameWidth + job.shadowSize;
    // The 2 extra pixels separate the picture from its caption.
    if (job.caption.height > 0)
        layout.cellOuterHeight += job.caption.height + 2;
    // Settings reach at most 255 each and fonts no more than a few thousand pixels, so these
    // sums stay far inside 64 bits before the limit takes them.
    int64_t width = int64_t{layout.columns} * (job.horizontalGap + layout.cellOuterWidth) +
                    job.leftMargin + job.rightMargin - job.horizontalGap;
    // Each cell is counted with a gap and the one gap too many is taken off: 2 rows of 105 with
    // gaps of 10 and margins of 5 give 2 * 115 + 10 - 10 = 230.
    int64_t height = int64_t{layout.rows} * (layout.cellOuterHeight + job.verticalGap) +
                     job.topMargin + job.bottomMargin - job.verticalGap;
    if (job.header.height > 0)
        height += int64_t{job.header.height} + 4;
    if (job.footer.height > 0)
        height += int64_t{job.footer.height} + 4;
    layout.width = static_cast<int>(std::clamp<int64_t>(width, 1, MAX_IMAGE_SIDE));
    layout.height = static_cast<int>(std::clamp<int64_t>(height, 1, MAX_IMAGE_SIDE));
    return layout;
}

// Asks for the layout of a single file because only the outer cell size is wanted, and that does
// not depend on the number of files. The position must lie within one sheet.
POINT ContactCellCorner(const ContactSheetJob& job, int position) {
    const ContactSheetLayout layout = ComputeContactSheetLayout(job, 1);
    int row;
    int column;
    // Down 5 rows, position 7 is row 2, column 1. Across 5 columns it is row 1, column 2, which
    // with the default sizes and no texts has its corner at 2 * 110 + 5 = 225, 1 * 115 + 5 = 120.
    if (job.fillOrder == CONTACT_FILL_DOWN) {
        row = position % job.rows;
        column = position / job.rows;
    } else {
        row = position / job.columns;
        column = position % job.columns;
    }
    POINT corner;
    corner.x = column * (job.horizontalGap + layout.cellOuterWidth) + job.leftMargin;
    corner.y = row * (job.verticalGap + layout.cellOuterHeight) + job.topMargin;
    // The same 4 pixels as in the layout; both must change together or the cells drift from the
    // space kept for them.
    if (HasHeader(job))
        corner.y += job.header.height + 4;
    return corner;
}

// Only a placed file advances nextIndex. If some files fail, the count never reaches fileCount and
// the last sheet is left for FinishContactSheet to write.
uint32_t PlaceContactThumbnail(const char* outputFolder, const char* sourcePath, void* context,
                               HANDLE logFile) {
    auto* job = static_cast<ContactSheetJob*>(context);
    if (job->nextIndex >= job->fileCount)
        return 0;
    // The sheet's drawing shows no progress: the sink is there for the run's token.
    CCancelTokenSink polled(job->cancel, nullptr);
    CProgressSink* progress = job->cancel != nullptr ? &polled : nullptr;
    const int cells = CellsPerSheet(*job);
    const int position = job->nextIndex % cells;
    // Position 0 alone is not enough: when a sheet's first file fails, the next call is at
    // position 0 again, and newSheet, already 0, keeps the sheet from being started twice.
    if (position == 0 && job->newSheet) {
        // Set before StartSheet, which takes the sheet's file count and footer number from it.
        job->sheetNumber = job->nextIndex / cells;
        if (uint32_t code = StartSheet(job, progress); code != 0) {
            // newSheet stays 1, so the next file tries to start the sheet afresh, and
            // FinishContactSheet finds no half-made sheet to write.
            job->sheet.reset();
            WriteErrorLogLine(logFile, CONTACT_SHEET_DEFAULT_NAME, code);
            return code;
        }
        job->newSheet = 0;
    }
    CRasterImage* sheet = job->sheet.get();
    if (sheet == nullptr)
        return 0;

    ImagePtr cell;
    std::string caption;
    if (uint32_t code = MakeContactThumbnail(&cell, &caption, sourcePath, job); code != 0) {
        // The next file takes this cell, so a failure leaves no gap.
        WriteErrorLogLine(logFile, sourcePath, code);
        return code;
    }
    const POINT corner = ContactCellCorner(*job, position);
    // Not cancelled half drawn: a cell is small, and the run's end writes the sheet as it is.
    (void)BlendImages(sheet, corner.x, corner.y, cell->width, cell->rowCount, nullptr, 0, 0,
                      cell.get(), 0, 0, nullptr, 0, 0, 255,
                      nullptr); // a cell that cannot be drawn leaves its place empty
    // The cell's pixels are already on the sheet; they are freed before the sheet may be written
    // below.
    cell.reset();
    if (!caption.empty()) {
        const ContactSheetLayout layout = ComputeContactSheetLayout(*job, 1);
        // The caption takes the bottom strip of the outer cell: with a cell height of 105, no
        // frame or shadow and a caption of 12, the outer height is 119 and the strip starts at
        // 107.
        const RECT area = {corner.x, corner.y + layout.cellOuterHeight - job->caption.height,
                           corner.x + layout.cellOuterWidth, corner.y + layout.cellOuterHeight};
        (void)DrawJobText(*job, sheet, area, caption.c_str(),
                          job->caption); // the picture counts more than its label
    }
    ++job->nextIndex;
    // With 60 files and 25 cells the sheets end at 25, 50 and min(60, 75) = 60.
    const int lastOnSheet = std::min(job->fileCount, (job->sheetNumber + 1) * cells);
    if (job->nextIndex < lastOnSheet)
        return 0;
    const uint32_t code = SaveContactSheet(outputFolder, job, logFile);
    // Set even when the save failed: nextIndex has already moved on, so the next file belongs to a
    // new sheet. The image stays in the job for that sheet to reuse.
    job->newSheet = 1;
    return code;
}

// newSheet is 1 once a sheet has been handed to the writer, so a full last sheet is not written a
// second time here.
void FinishContactSheet(const char* outputFolder, void* context, HANDLE logFile) {
    auto* job = static_cast<ContactSheetJob*>(context);
    if (job->sheet != nullptr && !job->newSheet) {
        (void)SaveContactSheet(outputFolder, job, logFile); // logged by the writer
        job->newSheet = 1;
    }
    job->sheet.reset();
}

// The job must hold a sheet; both callers test for it first.
uint32_t SaveContactSheet(const char* outputFolder, ContactSheetJob* job, HANDLE logFile) {
    // The writer finds the save function on its first success and keeps it in the job's output
    // record for the sheets after it.
    const std::string name = SheetSourceName(*job);
    return WriteBatchOutput(outputFolder, name.c_str(), job->sheet.get(), &job->output, logFile);
}

// Works in a fixed order: load, expand the caption, resize, add alpha, pad to the cell, frame,
// shadow. Each step makes a new image that replaces the last, and cell is set only at the end, so
// on failure it stays null, though the caption may already be filled.
uint32_t MakeContactThumbnail(ImagePtr* cell, std::string* caption, const char* sourcePath,
                              const ContactSheetJob* job) {
    cell->reset();
    caption->clear();
    // Nothing is shown: the sink is there for the run's token.
    CCancelTokenSink polled(job->cancel, nullptr);
    CProgressSink* progress = job->cancel != nullptr ? &polled : nullptr;
    ImagePtr image;
    {
        // The block closes the file and drops the loader's record before the slower image steps.
        CFileByteStream stream;
        if (!stream.Open(sourcePath, GENERIC_READ))
            return stream.error != 0 ? stream.error : ERR_GENERAL;
        ImageLoadRequest request;
        request.type = DetectFileType(&stream);
        request.pixelFormat = PIXEL_RGB;
        request.alpha = true;
        request.cancel = job->cancel;
        LoadedImage loaded;
        if (uint32_t code = LoadImageFromStream(&stream, request, &loaded); code != 0)
            return code;
        image = std::move(loaded.image);
    }
    // Must come before the resize and the reset below, so that the size field shows the source's
    // size and not the thumbnail's.
    if (job->caption.height > 0)
        (void)ExpandNameTemplate(caption, job->caption.text, sourcePath, image.get());

    int32_t width = job->cellWidth;
    int32_t height = job->cellHeight;
    // Without kept proportions the picture is stretched to the full cell, small ones included.
    // With them a picture is only ever shrunk: 400 x 300 in a 100 x 105 cell scales by min(0.25,
    // 0.35) to 100 x 75, while 40 x 30 stays as it is.
    if (job->keepProportions) {
        width = image->width;
        height = image->rowCount;
        if (width > job->cellWidth || height > job->cellHeight) {
            const double scale = std::min(double(job->cellWidth) / image->width,
                                          double(job->cellHeight) / image->rowCount);
            // The minimum keeps rounding from passing the cell, which would make the padding below
            // negative.
            width = std::min<int32_t>(job->cellWidth, std::lround(image->width * scale));
            height = std::min<int32_t>(job->cellHeight, std::lround(image->rowCount * scale));
        }
    }
    // A very flat picture can round to nothing: 1000 x 2 scaled by 0.1 has a height of 0, raised
    // here to 1.
    width = std::max(width, 1);
    height = std::max(height, 1);

    ImagePtr thumbnail;
    if (uint32_t code = MakeSizedImageLike(&thumbnail, image.get(), width, height); code != 0)
        return code;
    if (int code = ResizeImage(thumbnail.get(), image.get(), GetResampleFilterSetting(), progress);
        code != 0)
        return static_cast<uint32_t>(code);
    // The full-size picture is no longer needed and is freed before the steps below allocate more.
    image.reset();

    // The padding and the shadow's background may be transparent, so the thumbnail needs an alpha
    // channel even if its source had none.
    if (!thumbnail->hasAlpha) {
        ImagePtr opaque(CreateRasterImage(0));
        if (opaque == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        opaque->pagingEnabled = 0;
        const ColorValue key = OpaqueRgbColor(0);
        // A tolerance below 0 matches no pixel: the channel comes in fully opaque.
        if (int code = ColorKeyToAlpha(opaque.get(), thumbnail.get(), &key, -1, progress);
            code != 0)
            return static_cast<uint32_t>(code);
        thumbnail = std::move(opaque);
    }

    // Puts a border around the thumbnail by building a larger image and swapping it in; on failure
    // the thumbnail is unchanged.
    auto grow = [&thumbnail, progress](const BorderSettings& border) -> uint32_t {
        ImagePtr next(CreateRasterImage(0));
        if (next == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        next->pagingEnabled = 0;
        if (int code = AddImageBorder(next.get(), thumbnail.get(), &border, nullptr, progress);
            code != 0)
            return static_cast<uint32_t>(code);
        thumbnail = std::move(next);
        return 0;
    };
    if (width < job->cellWidth || height < job->cellHeight) {
        BorderSettings border{};
        // Centres the picture; an odd pixel goes to the right or the bottom. A height of 80 in a
        // cell of 105 gets 12 above and 13 below.
        border.left = (job->cellWidth - width) / 2;
        border.top = (job->cellHeight - height) / 2;
        border.right = job->cellWidth - width - border.left;
        border.bottom = job->cellHeight - height - border.top;
        border.style = 1;
        // The transparent value is negative and no colour, so it is sorted out before the cast to
        // a COLORREF.
        if (job->cellBackground == CONTACT_CELL_TRANSPARENT) {
            border.colour.model = PIXEL_RGB;
            border.colour.alpha = 0;
        } else {
            border.colour = OpaqueRgbColor(static_cast<uint32_t>(job->cellBackground));
        }
        if (uint32_t code = grow(border); code != 0)
            return code;
    }
    // Added after the padding, so the frame runs around the whole cell and not around a small
    // picture inside it.
    if (job->frameWidth > 0) {
        BorderSettings frame{};
        frame.left = frame.top = frame.right = frame.bottom = job->frameWidth;
        frame.style = 1;
        frame.colour = OpaqueRgbColor(job->frameColour);
        if (uint32_t code = grow(frame); code != 0)
            return code;
    }
    // Last, so that the framed cell casts the shadow. The layout counts shadowSize once per
    // direction but the frame twice.
    if (job->shadowSize >= 1) {
        DropShadowSettings shadow{};
        shadow.shadow = OpaqueRgbColor(0);
        shadow.background.model = PIXEL_RGB;
        shadow.background.alpha = 0;
        shadow.offset = job->shadowSize;
        shadow.soft = 1;
        ImagePtr next(CreateRasterImage(0));
        if (next == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        next->pagingEnabled = 0;
        if (int code = AddDropShadow(next.get(), thumbnail.get(), &shadow, progress); code != 0)
            return static_cast<uint32_t>(code);
        thumbnail = std::move(next);
    }
    *cell = std::move(thumbnail);
    return 0;
}

// Running out of memory answers 0 with an empty text, so callers treat it like a missing template.
// text must not point into out, which is cleared before text is read.
int ExpandNameTemplate(std::string* out, const char* text, const char* sourcePath,
                       const CRasterImage* image, const std::tm* now) {
    try {
        return ExpandInto(out, text, sourcePath, image, now);
    } catch (const std::bad_alloc&) {
        out->clear();
        return 0;
    }
}

namespace {

// Reads the template once and does not read inserted text again, so a percent sign in a file name
// stays as it is.
int ExpandInto(std::string* out, const char* text, const char* sourcePath,
               const CRasterImage* image, const std::tm* now) {
    out->clear();
    if (text == nullptr || text[0] == '\0')
        return 0;
    // One copy of the time serves all fields, so they cannot disagree when a second or a day turns
    // over midway.
    std::tm clock{};
    if (now != nullptr) {
        clock = *now;
    } else {
        const std::time_t seconds = std::time(nullptr);
        localtime_r(&seconds, &clock);
    }
    std::string name;
    std::string extension;
    bool hasExtension = false;
    if (sourcePath != nullptr) {
        name = FileNameOf(sourcePath);
        // Splits at the last dot: a.b.jpg becomes a.b and jpg. The extension is copied out before
        // the name is cut.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            extension = name.substr(dot + 1);
            hasExtension = true;
            name.resize(dot);
        }
    }
    auto twoDigits = [out](int value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", value);
        *out += digits;
    };
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < length && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
            // A break at the very end is dropped, and CountTemplateLines does not count it either;
            // the two must agree.
            if (i + 2 < length)
                *out += '\n';
            ++i;
            continue;
        }
        // A percent sign as the last character has no field letter after it and is kept.
        if (c != '%' || i + 1 == length) {
            *out += c;
            continue;
        }
        switch (text[i + 1]) {
        case 'Y':
        case 'y':
            *out += std::to_string(clock.tm_year + 1900);
            break;
        case 'M':
        case 'm':
            twoDigits(clock.tm_mon + 1);
            break;
        case 'D':
        case 'd':
            twoDigits(clock.tm_mday);
            break;
        case 'H':
        case 'h':
            twoDigits(clock.tm_hour);
            break;
        case 'U':
        case 'u':
            twoDigits(clock.tm_min);
            break;
        case 'S':
        case 's':
            twoDigits(clock.tm_sec);
            break;
        case 'F':
        case 'f':
            if (sourcePath != nullptr)
                *out += name;
            // A dot and E straight after the name field belong to it: for tour.png, %F.E gives
            // tour.png, and for a file without an extension the dot goes too.
            if (i + 3 < length && text[i + 2] == '.' &&
                (text[i + 3] == 'E' || text[i + 3] == 'e')) {
                if (sourcePath != nullptr && hasExtension)
                    *out += '.' + extension;
                i += 2;
            }
            break;
        case 'X':
        case 'x':
            if (image != nullptr)
                *out += std::to_string(image->width) + " x " + std::to_string(image->rowCount);
            break;
        default:
            // Not a field: the sign stands, and what follows is read as usual.
            *out += '%';
            // Goes on with the loop past the step below, so the next character is read afresh: %%D
            // on the 7th gives %07.
            continue;
        }
        // Steps over the field letter; the loop itself steps over the percent sign.
        ++i;
    }
    return 1;
}

} // namespace

int CountTemplateLines(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return 0;
    const size_t length = std::strlen(text);
    int lines = 1;
    // The bound asks for a character after the break, so a\nb has two lines and a\n has one.
    for (size_t i = 0; i + 2 < length; ++i)
        if (text[i] == '\\' && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
            ++lines;
            // Steps past the letter, so the pair is read as one.
            ++i;
        }
    return lines;
}
