// What the print command does once its dialogs are answered, apart from them so that the whole
// job can be run against any printer context.
#pragma once

#include <cstdint>
#include <string>

class CPrinterDC;
class CRasterImage;
class CWnd;

// Prints the image as the print command does: prepared (flattened, placed and resampled), then
// one page per copy between StartDoc and EndDoc, with the abort dialog shown over the disabled
// main window; a job that fails or is cancelled is aborted. file, when not null, is the output
// of a print to file; title names the job. 0, the error, or ERROR_PRINT_CANCELLED; also 0 when
// the user chose not to print a part of the image.
[[nodiscard]] uint32_t PrintDocumentImage(CPrinterDC* printer, CRasterImage* image,
                                          const std::string& title, const char* file,
                                          int32_t copies, CWnd* mainWindow);
