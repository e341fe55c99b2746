// The calling shapes of the image operations and filters, apart from their kernels and tables,
// so that the dialogs and views that take them see only these.
#pragma once

class CRasterImage;
class CProgressSink;

// A colour adjustment: the destination made with NewPage(0) of the source, given its layout by
// CopyImageLayout and created at the source's full size; the whole image is processed; the
// destination may be the source itself. 0 or an error code.
typedef int (*ImageOperationFn)(CRasterImage* destination, const CRasterImage* source,
                                const void* params, CProgressSink* sink)
    __attribute__((warn_unused_result));

// A neighbourhood filter: the destination exists but is not created (the filter gives it the
// source's layout and creates it); the source is only read. 0 or an error code.
typedef int (*ImageFilterFn)(CRasterImage* destination, const CRasterImage* source, int flags,
                             const void* params, CProgressSink* progress)
    __attribute__((warn_unused_result));
