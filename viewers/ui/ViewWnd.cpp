/*
 * Shows one picture at a time in a window and runs a slide show over the image rows of a list
 * control. ShowNextSlide picks a row and starts a viewer for it; the decoded picture comes back
 * through ShowSlideFrame, which fits it, stores it as a packed DIB in m_context and either begins
 * a transition or paints at once. Timers then move the transition, the pages or the show on.
 * m_playState (0 stopped, 1 paused, 2 playing) and the pair m_transition and m_progress decide
 * which of these steps may run. The view settings are shared by the windows of the program, and
 * free functions do the fitting.
 */
#include "viewers/ui/ViewWnd.h"

#include "browser/FileItems.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/FileType.h"
#include "core/ImagePtr.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinThread.h"
#include "processing/ColorValue.h"
#include "processing/ImageToDib.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/Turns.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A new DIB-backed image in the source's layout at the given size; null when the layout has no
// DIB form or memory runs out.
ImagePtr NewDibLike(const CRasterImage* source, int32_t width, int32_t height) {
    ImagePtr image(CreateDibImage(LOADFLAG_PAGES_IF_NO_INDEX));
    if (image == nullptr)
        return nullptr;
    if (CopyImageLayout(image.get(), const_cast<CRasterImage*>(source)) != 0 ||
        !image->Create(width, height))
        return nullptr;
    return image;
}

// Gives the height without its sign, since a negative biHeight marks a top-down DIB. A null handle
// or a failed lock gives 0 by 0, which leaves the scrolling code nothing to scroll.
SIZE DibSizeOf(HGLOBAL dib) {
    SIZE size = {0, 0};
    if (dib == nullptr)
        return size;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header != nullptr) {
        size = {header->biWidth, header->biHeight < 0 ? -header->biHeight : header->biHeight};
        GlobalUnlock(dib);
    }
    return size;
}

} // namespace

// One set of settings for the process, made at the first call and handed out by reference, so a
// change made through one window holds for the others too. They are not told: SettingChanged
// redraws just the window that made the change.
ViewSettings& GetViewSettings() {
    static ViewSettings settings;
    return settings;
}

// Gives the size to scale to before the picture is turned, though the fit is judged after the
// turn. A 600 by 800 image with rotation 1 in a 400 by 300 window counts as 800 by 600, gets the
// scale 0.5 and comes back as 300 by 400, which the turn then makes 400 by 300. A size that is not
// positive gives 0 by 0.
SIZE FittedPictureSize(int32_t width, int32_t height, int32_t imageWidth, int32_t imageHeight,
                       uint32_t viewWord) {
    if (width <= 0 || height <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return {0, 0};
    // The view word holds the fit in bits 0 and 1, the rotation in bits 2 and 3 and the enlarge
    // flag in bit 4.
    const int fit = static_cast<int>(viewWord & 3);
    const int rotation = static_cast<int>((viewWord >> 2) & 3);
    const bool enlarge = (viewWord & 0x10) != 0;
    // The fit is decided on the turned picture.
    const bool quarter = rotation == 1 || rotation == 3;
    const int32_t w = quarter ? imageHeight : imageWidth;
    const int32_t h = quarter ? imageWidth : imageHeight;
    double scale = 0;
    // Fit 1 looks at the width alone and fit 2 at the height alone, so the other side may run past
    // the window and is then reached by scrolling.
    if (fit == 1) {
        if ((enlarge && w != width) || w > width)
            scale = double(width) / w;
    } else if (fit == 2) {
        if ((enlarge && h != height) || h > height)
            scale = double(height) / h;
    } else if ((enlarge && (w != width || h != height)) || w > width || h > height) {
        // The smaller ratio keeps both sides inside: 1000 by 500 in 400 by 300 gives 0.4 and 0.6,
        // so the result is 400 by 200.
        scale = std::min(double(width) / w, double(height) / h);
    }
    // A scale still at 0 means that no branch asked for a change, and the image keeps its own
    // size.
    if (scale <= 0)
        return {imageWidth, imageHeight};
    // A very thin picture must not round away: 10000 by 3 in a 100 by 100 window has the scale
    // 0.01, and its height of 0.03 is raised to 1.
    return {std::max<LONG>(1, std::lround(scale * imageWidth)),
            std::max<LONG>(1, std::lround(scale * imageHeight))};
}

// Flattens, scales and turns the image as needed, then makes a packed DIB that the caller owns.
// The input image stays the caller's. Scaling comes before the turn because FittedPictureSize
// answers in unturned sides. Null means bad sizes or a stage that failed; palette is passed on to
// the depth conversion for screens below 24 bits.
HGLOBAL FitImageToWindow(HPALETTE* palette, int32_t width, int32_t height, CRasterImage* image,
                         COLORREF background, uint32_t viewWord) {
    if (image == nullptr || image->width <= 0 || image->rowCount <= 0 || width <= 0 || height <= 0)
        return nullptr;
    CRasterImage* picture = image;
    // picture is a bare pointer to the newest stage, so these holders must live until the DIB is
    // made; they also free the stages on the early returns.
    ImagePtr flattened, scaled, turned;
    if (image->hasAlpha) {
        flattened.reset(CreateDibImage(LOADFLAG_PAGES_IF_NO_INDEX));
        if (flattened == nullptr)
            return nullptr;
        flattened->pixelFormat = PIXEL_RGB;
        flattened->bitsPerChannel = 8;
        ColorValue color;
        // The member value carries the blue part here, beside green and red.
        color.value = GetBValue(background);
        color.green = GetGValue(background);
        color.red = GetRValue(background);
        if (FlattenAlphaOntoColor(flattened.get(), &color, image, nullptr) != 0)
            return nullptr;
        picture = flattened.get();
    }
    const SIZE size = FittedPictureSize(width, height, picture->width, picture->rowCount, viewWord);
    // An image that already has the fitted size skips the resampling and its copy.
    if (size.cx != picture->width || size.cy != picture->rowCount) {
        scaled = NewDibLike(picture, size.cx, size.cy);
        if (scaled == nullptr || ResizeImage(scaled.get(), picture, RESAMPLE_LINEAR, nullptr) != 0)
            return nullptr;
        picture = scaled.get();
    }
    const int rotation = static_cast<int>((viewWord >> 2) & 3);
    if (rotation != 0) {
        const bool quarter = rotation == 1 || rotation == 3;
        // A quarter turn swaps the sides, so the target is as wide as the picture has rows.
        turned = NewDibLike(picture, quarter ? picture->rowCount : picture->width,
                            quarter ? picture->width : picture->rowCount);
        if (turned == nullptr)
            return nullptr;
        // The codes are those RotationOf gives: 1 left, 2 upside down, 3 right.
        const int code = rotation == 1   ? RotateImageLeft(turned.get(), picture, nullptr)
                         : rotation == 2 ? RotateImage180(turned.get(), picture, nullptr)
                                         : RotateImageRight(turned.get(), picture, nullptr);
        if (code != 0)
            return nullptr;
        picture = turned.get();
    }
    HGLOBAL dib = nullptr;
    // A DIB-backed stage made here can give up its memory without a copy. When no stage ran,
    // picture is still the caller's image, which must keep its pixels, so ImageToDib makes the DIB
    // instead.
    if (picture->dibBacked && picture != image) {
        auto* dibImage = static_cast<CDibImage*>(picture);
        (void)dibImage->UnlockBits(); // it answers 1 whatever the lock count
        dib = dibImage->DetachDib();
    } else if (ImageToDib(&dib, picture, nullptr) != 0) {
        dib = nullptr;
    }
    if (dib != nullptr && ScreenColorDepth() < 24)
        dib = ConvertDibBitCount(palette, dib, ScreenColorDepth());
    return dib;
}

// Fills rows with the list's row numbers, not with the records behind them, so the result holds
// while the list keeps its order. FALSE stands for a missing list as well as for one without a
// usable row.
BOOL CollectImageItems(std::vector<int>* rows, HWND list) {
    if (rows == nullptr)
        return FALSE;
    rows->clear();
    if (list == nullptr)
        return FALSE;
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    try {
        for (int row = 0; row < count; ++row) {
            LVITEM item = {};
            item.mask = LVIF_PARAM;
            item.iItem = row;
            // A row that cannot be read is passed over and the rest is still collected.
            if (!SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
                continue;
            const auto* file = reinterpret_cast<const FileListItem*>(item.lParam);
            if (file == nullptr || !(file->flags & ITEM_FILESYSTEM) || (file->flags & ITEM_FOLDER))
                continue;
            // Type -1 is let in beside the image types; if no viewer can be started for such a
            // row, ShowNextSlide drops it later.
            if (file->fileType == -1 || IsImageFileType(file->fileType))
                rows->push_back(row);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory gives an empty list rather than one cut off at some row.
        rows->clear();
    }
    return rows->empty() ? FALSE : TRUE;
}

IMPLEMENT_DYNCREATE(CViewWnd, CWnd)

BEGIN_MESSAGE_MAP(CViewWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_MESSAGE(UM_PICTURE_DECODED, OnPictureDecoded)
ON_WM_MOUSEMOVE()
ON_COMMAND(ID_VIEW_SLIDESHOW_PLAY, OnPlay)
ON_UPDATE_COMMAND_UI(ID_VIEW_SLIDESHOW_PLAY, OnUpdatePlay)
ON_COMMAND(ID_VIEW_SLIDESHOW_PAUSE, OnPause)
ON_UPDATE_COMMAND_UI(ID_VIEW_SLIDESHOW_PAUSE, OnUpdatePause)
ON_COMMAND(ID_VIEW_PREVIOUS_ITEM, OnPreviousItem)
ON_COMMAND(ID_VIEW_NEXT_ITEM, OnNextItem)
ON_UPDATE_COMMAND_UI(ID_VIEW_PREVIOUS_ITEM, OnUpdateItemNavigation)
ON_UPDATE_COMMAND_UI(ID_VIEW_NEXT_ITEM, OnUpdateItemNavigation)
ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_BOX, OnUpdateZoomBox)
ON_COMMAND_RANGE(ID_VIEW_ROTATE_LEFT, ID_VIEW_ROTATE_180, OnRotation)
ON_COMMAND_RANGE(ID_VIEW_ROTATE_NONE, ID_VIEW_ROTATE_NONE, OnRotation)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_ROTATE_LEFT, ID_VIEW_ROTATE_180, OnUpdateRotation)
ON_UPDATE_COMMAND_UI(ID_VIEW_ROTATE_NONE, OnUpdateRotation)
ON_COMMAND_RANGE(ID_VIEW_FIT_WIDTH, ID_VIEW_FIT_WHOLE, OnFitMode)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_FIT_WIDTH, ID_VIEW_FIT_WHOLE, OnUpdateFitMode)
ON_COMMAND(ID_VIEW_ENLARGE_SMALL, OnEnlargeSmall)
ON_UPDATE_COMMAND_UI(ID_VIEW_ENLARGE_SMALL, OnUpdateEnlargeSmall)
END_MESSAGE_MAP()

CViewWnd::CViewWnd() {
    // The black set here is also what makes PaintInto write its message in white.
    m_context.background = IsHostPanesHidden() ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW);
    m_random.Seed(GetTickCount());
    m_random.lowBound = 0;
    // The random range has to follow the transition count; EnableTransitions keeps the two
    // together.
    m_random.range = m_transitionCount;
}

CViewWnd::~CViewWnd() {
    FreeTransitionBuffers(&m_context);
    for (HCURSOR& cursor : m_cursors)
        if (cursor != nullptr)
            DestroyCursor(cursor);
}

BOOL CViewWnd::Create(CWnd* parent, DWORD style, const RECT& rect, UINT id) {
    static const char kClass[] = "orvalixViewWnd";
    WNDCLASS existing;
    // The class is registered by the first window and found by later ones, for which a second
    // registration would fail. It has no background brush, as PaintInto fills the whole client
    // area itself.
    if (!GetClassInfo(AfxGetInstanceHandle(), kClass, &existing)) {
        WNDCLASS wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    return CWnd::Create(kClass, "", style, rect, parent, id);
}

int CViewWnd::OnCreate(LPCREATESTRUCT) {
    return 0;
}

// The object frees itself after its window's last message, so it must come from new, and no one
// may delete it or use it once the window is destroyed.
void CViewWnd::PostNcDestroy() {
    delete this;
}

void CViewWnd::OnDestroy() {
    // The show stops from any state before the window goes.
    if (m_playState == 0)
        m_playState = 1;
    // StopSlideShow returns at once in state 0, hence the change to 1 before it. A viewer can be
    // held in state 0 as well: stepping with ShowAdjacent opens one without starting the show.
    StopSlideShow();
    CWnd::OnDestroy();
}

// The count doubles as the switch. At 0 pictures appear directly, and outside a slide show the fit
// modes and scrolling come into use. Returns whether transitions are on afterwards.
BOOL CViewWnd::EnableTransitions(BOOL enable) {
    m_transitionCount = enable ? SLIDE_TRANSITION_COUNT : 0;
    m_random.range = m_transitionCount;
    return m_transitionCount > 0;
}

// Leaves m_transition and m_progress as they are, so that Pause can halt a transition halfway and
// Resume can carry it on.
void CViewWnd::KillTransitionTimer() {
    if (m_transitionTimer != 0) {
        KillTimer(TIMER_TRANSITION);
        m_transitionTimer = 0;
    }
}

// Sets the pair that means no transition. A transition that has reached 100 is not ended at once:
// it stays begun, with its display buffer as the picture on show, until FinishTransition comes
// here.
void CViewWnd::EndTransition() {
    if (m_transition >= 0)
        SlideTransitions[m_transition].end(&m_context);
    m_transition = -1;
    m_progress = 100;
}

// With show, a transition cut off halfway first takes its last step, so the display buffer holds
// the complete picture before end runs. Without it the buffers are about to go or the show stops,
// and the drawing would be wasted.
void CViewWnd::FinishTransition(bool show) {
    if (m_transition >= 0 && m_progress < 100 && show)
        SlideTransitions[m_transition].step(&m_context, 100);
    KillTransitionTimer();
    EndTransition();
}

// The member is cleared before Release, so a call that comes back into the window meanwhile finds
// no viewer. A viewer whose reference the window does not own is just forgotten.
void CViewWnd::ReleaseViewer() {
    CContentViewer* viewer = m_viewer;
    m_viewer = nullptr;
    if (viewer != nullptr && m_ownsViewerReference)
        viewer->Release();
    m_ownsViewerReference = false;
}

// Forgets the item on show, so the next step forward begins at the first row. Returns the number
// of usable rows.
int CViewWnd::SetItemList(HWND list) {
    m_current = -1;
    m_list = list;
    if (list == nullptr) {
        m_items.clear();
        return 0;
    }
    CollectImageItems(&m_items, list);
    // A playing show has nothing left to go to, so it stops here instead of at its next timer.
    if (m_items.empty() && m_playState == 2) {
        StopSlideShow();
        Invalidate(FALSE);
    }
    return static_cast<int>(m_items.size());
}

int CViewWnd::RefreshItemList() {
    // The item on show is found again in the new list by its record; when it is gone the show
    // starts over.
    LPARAM shown = 0;
    if (m_list != nullptr && m_current >= 0 && m_current < static_cast<int>(m_items.size())) {
        LVITEM item = {};
        item.mask = LVIF_PARAM;
        item.iItem = m_items[m_current];
        if (::SendMessage(m_list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
            shown = item.lParam;
    }
    const HWND list = m_list;
    const int playState = m_playState;
    // SetItemList sets m_current to -1, which is why the record on show had to be read before this
    // call.
    SetItemList(list);
    // The record is compared by its lParam, since its row number may have changed. Without a match
    // m_current stays at -1.
    if (shown != 0) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            LVITEM item = {};
            item.mask = LVIF_PARAM;
            item.iItem = m_items[i];
            if (::SendMessage(m_list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) &&
                item.lParam == shown) {
                m_current = static_cast<int>(i);
                break;
            }
        }
    }
    (void)playState;
    return static_cast<int>(m_items.size());
}

// The state is set before the first slide is asked for because ShowNextSlide reads it, for
// instance to decide whether a lone item gets the slide timer. FALSE means that no slide could be
// started.
BOOL CViewWnd::Play() {
    if (m_playState == 2)
        return TRUE;
    m_playState = 2;
    return ShowNextSlide() >= 0;
}

// Halts whatever is moving the show at this moment: a transition first, then a media viewer, then
// the wait between slides. If a media viewer refuses, the show stays in state 2 and the answer is
// FALSE. Calling it when nothing plays counts as success.
BOOL CViewWnd::Pause() {
    if (m_playState != 2)
        return TRUE;
    bool paused = false;
    if (m_transitionTimer != 0) {
        KillTransitionTimer();
        paused = true;
    } else if (m_viewer != nullptr && m_viewer->IsMedia()) {
        paused = SUCCEEDED(m_viewer->Pause());
    } else {
        if (m_slideTimer != 0)
            KillTimer(TIMER_SLIDE);
        m_slideTimer = 0;
        paused = true;
    }
    if (paused)
        m_playState = 1;
    return paused;
}

// Takes up what Pause halted. A transition goes on from its m_progress and a media viewer runs on;
// a still picture gives way to the next slide at once, without a new wait. From state 0 it does
// nothing and answers FALSE.
BOOL CViewWnd::Resume() {
    if (m_playState != 1)
        return m_playState == 2;
    if (m_transition >= 0 && m_progress < 100) {
        m_transitionTimer = SetTimer(TIMER_TRANSITION, TRANSITION_INTERVAL);
        m_playState = 2;
        return TRUE;
    }
    m_playState = 2;
    if (m_viewer != nullptr && m_viewer->IsMedia()) {
        // A viewer that still reports itself as playing needs just its next frame; otherwise it
        // has to be started again.
        const HRESULT hr =
            (m_viewer->GetStateFlags() & VIEWER_PLAYING) ? m_viewer->NextPage() : m_viewer->Play();
        if (SUCCEEDED(hr))
            return TRUE;
    }
    return ShowNextSlide() >= 0;
}

// Starts the wait that leads to the next slide, once the current one is done. During a transition
// it does nothing, because the transition's last step calls it again. A wait already running is
// not restarted, so repeated calls do not delay the next slide.
void CViewWnd::ContinueSlideShow() {
    if (m_playState != 2 || (m_transition >= 0 && m_progress < 100))
        return;
    if (m_items.empty()) {
        StopSlideShow();
        Invalidate(FALSE);
        return;
    }
    if (m_slideTimer == 0)
        m_slideTimer = SetTimer(TIMER_SLIDE, SLIDE_INTERVAL);
}

// The timers go first so that no tick finds a half-stopped show, and the viewer is stopped before
// its reference is given up. m_items is kept, so Play can begin again from the first row. Nothing
// is painted here; callers that need the window redrawn invalidate it.
void CViewWnd::StopSlideShow() {
    if (m_playState == 0)
        return;
    if (m_slideTimer != 0)
        KillTimer(TIMER_SLIDE);
    m_slideTimer = 0;
    KillTransitionTimer();
    if (m_viewer != nullptr && m_ownsViewerReference) {
        (void)m_viewer->Stop(); // it goes next whatever it answers
        ReleaseViewer();
    }
    FinishTransition(false);
    m_context.pendingDib.Reset();
    m_current = -1;
    m_playState = 0;
}

// Moves one item on, or back when m_backward is set, and returns its index in m_items. Items that
// cannot be started are dropped until one plays; when none is left the show stops and the answer
// is -1. Success means that the viewer has started: its picture may reach ShowSlideFrame much
// later.
int CViewWnd::ShowNextSlide() {
    if (m_list == nullptr)
        return -1;
    if (m_shownWithoutTransition && m_transitionCount > 0 && m_context.buffersMade &&
        m_context.pendingDib) {
        // The next transition starts from the picture on show. The picture itself stays until
        // the next one is decoded, which happens off this thread and may take a while.
        DrawDibWithBackground(&m_context.display, m_context.pendingDib.Get(), m_context.background,
                              3);
    }
    m_shownWithoutTransition = false;
    while (!m_items.empty()) {
        const int count = static_cast<int>(m_items.size());
        int candidate;
        // Both directions wrap around. With four items, 3 leads forward to 0 and 0 leads back to
        // 3; from -1, forward takes the first item and back takes the last.
        if (!m_backward)
            candidate = m_current + 1 >= count ? 0 : m_current + 1;
        else
            candidate = m_current - 1 < 0 ? count - 1 : m_current - 1;
        // This happens when a single item is left and already on show. Its viewer stays, and a
        // playing show arms the timer again so that it goes on ticking.
        if (candidate == m_current) {
            if (m_playState == 2 && !(m_transition >= 0 && m_progress < 100) && m_slideTimer == 0)
                m_slideTimer = SetTimer(TIMER_SLIDE, SLIDE_INTERVAL);
            return m_current;
        }
        ReleaseViewer();
        LVITEM row = {};
        row.mask = LVIF_PARAM;
        row.iItem = m_items[candidate];
        FileListItem* item = nullptr;
        if (::SendMessage(m_list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&row)))
            item = reinterpret_cast<FileListItem*>(row.lParam);
        CContentViewer* viewer = nullptr;
        if (SUCCEEDED(CreateViewerForItem(&viewer, item, TRUE))) {
            // The viewer is stored before it is started, because a frame that reaches
            // ShowSlideFrame makes it ask m_viewer whether it is a media viewer.
            m_viewer = viewer;
            m_ownsViewerReference = true;
            // Exactly S_OK is wanted from the three calls: another success code such as S_FALSE
            // also drops the item.
            if (viewer->SetCanvas(this) == S_OK && viewer->Attach(nullptr) == S_OK &&
                viewer->Play() == S_OK) {
                m_current = candidate;
                // The direction and the suppression are copied because ShowAdjacent resets both
                // flags as soon as this returns, while the picture or its failure may come later.
                // SlideFailed reads the first copy, ShowSlideFrame the second.
                m_reachedBackward = m_backward;
                m_quietArrival = m_suppressTransitions;
                return candidate;
            }
            ReleaseViewer();
        }
        // The row is dropped; the index keeps naming the same item.
        m_items.erase(m_items.begin() + candidate);
        // Of four items with 2 on show, going back and dropping 1 moves the shown item to index 1,
        // so m_current must follow; the next candidate is then 0.
        if (candidate < m_current)
            --m_current;
        else if (candidate == m_current)
            m_current = -1;
    }
    StopSlideShow();
    Invalidate(FALSE);
    return -1;
}

// Drops an item whose viewer started but could not deliver, and goes on to the next. A call for a
// viewer that is no longer the current one is ignored, so a late failure cannot remove the wrong
// item.
void CViewWnd::SlideFailed(CContentViewer* viewer) {
    if (viewer == nullptr || viewer != m_viewer || !m_ownsViewerReference || m_current < 0 ||
        m_current >= static_cast<int>(m_items.size()))
        return;
    // This may free the viewer passed in, so a caller must not use it afterwards unless it holds a
    // reference of its own.
    ReleaseViewer();
    // With four items and number 2 failing on the way forward, m_current becomes 1 and the next
    // candidate is 2, the former number 3. On the way back it stays 2 and the candidate is 1.
    m_items.erase(m_items.begin() + m_current);
    // The next candidate in the direction the item was reached is the one beyond it; a last
    // item left is a candidate of its own, not the one on show.
    if (m_items.size() <= 1)
        m_current = -1;
    else if (!m_reachedBackward)
        --m_current;
    // ShowNextSlide goes by m_backward, which may have been reset since the item was reached, so
    // the remembered direction is put in for this one call.
    const bool backward = m_backward;
    m_backward = m_reachedBackward;
    // A show that was paused and stepped by hand goes on stepping without a transition.
    const bool suppress = m_suppressTransitions;
    m_suppressTransitions = m_playState != 2;
    (void)ShowNextSlide(); // a show left with nothing stops itself
    m_suppressTransitions = suppress;
    m_backward = backward;
}

// Takes a decoded picture, fits it to the window and paints it before returning. A flag of zero on
// entry forbids a transition; on return it tells whether one was started. The answer is 0 when
// there is no window, no image or no pixels to swap in, and what was on show then stays. A failed
// fitting still answers 1 and leaves the background.
int CViewWnd::ShowSlideFrame(CRasterImage* image, BOOL* flag) {
    if (m_hWnd == nullptr || image == nullptr || !image->SwapIn())
        return 0;
    m_message.clear();
    const bool allowed =
        (flag == nullptr || *flag != 0) && !m_suppressTransitions && !m_quietArrival;
    m_quietArrival = false;
    // A transition still running is completed before the new one, which starts from what the
    // display buffer holds.
    FinishTransition(true);
    m_context.pendingDib.Reset();
    // OnSize normally sets the size, but it ignores messages while the host's layout is changing,
    // so it may still be unknown here.
    if (m_context.width <= 0 || m_context.height <= 0) {
        RECT client;
        GetClientRect(&client);
        m_context.width = client.right;
        m_context.height = client.bottom;
    }
    // The buffers are made when first needed. Without memory for them the transitions are switched
    // off, and later pictures do not try again.
    if (allowed && m_transitionCount > 0 && !m_context.buffersMade &&
        !CreateTransitionBuffers(&m_context))
        EnableTransitions(FALSE);
    const ViewSettings& settings = GetViewSettings();
    // The choice of fit must stay the same as in GetDecodeBox. Fit 0 shows the whole picture; it
    // is forced in the cases where ScrollsPicture answers false, since parts outside the window
    // could not be reached there.
    int fit = settings.fitMode;
    if (m_transitionCount > 0 || m_slideShow || (m_viewer != nullptr && m_viewer->IsMedia()))
        fit = 0;
    // The fitting replaces the screen palette it is handed.
    HPALETTE palette = m_context.palette.Detach();
    m_context.pendingDib.Reset(
        FitImageToWindow(&palette, m_context.width, m_context.height, image, m_context.background,
                         MakeViewWord(fit, settings.rotation, settings.enlargeSmall)));
    // The palette goes back into the context even when the fitting failed, because the context is
    // what frees it.
    m_context.palette.Attach(palette);
    BOOL started = FALSE;
    if (allowed && m_transitionCount > 0 && m_context.buffersMade) {
        // A forced transition goes before the random one, and the clamp keeps either inside the
        // table: with 40 transitions, 99 becomes 39.
        int index = m_forcedTransition >= 0 ? m_forcedTransition : m_random.Next();
        index = std::clamp(index, 0, m_transitionCount - 1);
        if (SlideTransitions[index].begin(&m_context)) {
            m_transition = index;
            m_progress = 0;
            m_transitionTimer = SetTimer(TIMER_TRANSITION, TRANSITION_INTERVAL);
            // Without a timer no further step would come, so the last one is drawn now and the
            // picture appears complete.
            if (m_transitionTimer == 0) {
                m_progress = 100;
                SlideTransitions[index].step(&m_context, 100);
            }
            started = TRUE;
        } else {
            // A begin that failed gets its end as well, so end must cope with a start made
            // halfway. m_transition is still -1, which keeps FinishTransition from ending it a
            // second time.
            SlideTransitions[index].end(&m_context);
        }
    }
    if (flag != nullptr)
        *flag = started;
    // Tells ShowNextSlide that the display buffer does not hold this picture and must be filled
    // before the next transition starts.
    m_shownWithoutTransition = !started;
    m_scrollX = m_scrollY = 0;
    PaintNow();
    return 1;
}

// The size after fitting and turning, which is the one that scrolling is measured against; 0 by 0
// without a pending picture.
SIZE CViewWnd::GetPictureSize() const {
    return DibSizeOf(m_context.pendingDib.Get());
}

// The largest size, in the picture's unturned sides, that the window can use; 0 by 0 while the
// window has no size. For an 800 by 600 window, fit 1 and rotation 1, the box is 800 by
// MAX_IMAGE_SIDE and is then swapped, so the unturned height is limited to 800 and the width is
// left free.
SIZE CViewWnd::GetDecodeBox() const {
    RECT client = {0, 0, 0, 0};
    if (m_hWnd != nullptr)
        ::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return {0, 0};
    // The fit ShowSlideFrame will choose.
    const ViewSettings& settings = GetViewSettings();
    int fit = settings.fitMode;
    if (m_transitionCount > 0 || m_slideShow || (m_viewer != nullptr && m_viewer->IsMedia()))
        fit = 0;
    LONG across = client.right, down = client.bottom;
    if (fit == 1)
        down = MAX_IMAGE_SIDE;
    else if (fit == 2)
        across = MAX_IMAGE_SIDE;
    // A quarter turn fits the picture's height to the window's width.
    if (settings.rotation == 1 || settings.rotation == 3)
        std::swap(across, down);
    return {across, down};
}

// The pending picture has to go, because PaintInto writes the message when it has no usable DIB.
// The next ShowSlideFrame clears the text.
void CViewWnd::ShowMessage(const std::string& text) {
    m_message = text;
    m_context.pendingDib.Reset();
    if (m_hWnd != nullptr)
        PaintNow();
}

// Without a viewer both casts give null, so a message that arrives after its release does nothing.
LRESULT CViewWnd::OnPictureDecoded(WPARAM wParam, LPARAM lParam) {
    // A picture's decode or a GIF's frame; a viewer that went meanwhile took its task with
    // it, and a later one ignores the number.
    if (auto* viewer = dynamic_cast<CImageViewer*>(m_viewer))
        viewer->OnPictureDecoded(static_cast<uint32_t>(wParam), lParam);
    else if (auto* gif = dynamic_cast<CGifViewer*>(m_viewer))
        gif->OnFrameMade(static_cast<uint32_t>(wParam), lParam);
    return 0;
}

// UpdateWindow paints before it returns instead of waiting for the queue, so each transition step
// is seen before the next one is drawn.
void CViewWnd::PaintNow() {
    Invalidate(FALSE);
    UpdateWindow();
}

// Draws from the first source that is there: the display buffer of a begun transition, then the
// pending DIB, then the plain background with the message. Every path covers the whole client
// area, which OnEraseBkgnd relies on.
void CViewWnd::PaintInto(HDC dc) {
    RECT client;
    GetClientRect(&client);
    // The palette must be selected and realized before the drawing, since colours are mapped
    // through it on a palette screen.
    if (m_context.palette.GetSafeHandle() != nullptr) {
        SelectPalette(dc, m_context.palette.GetSafeHandle(), FALSE);
        RealizePalette(dc);
    }
    // A begun transition, finished or not, owns the picture: the pending DIB went into its
    // buffers.
    if (m_context.begun && m_context.display.Valid()) {
        CopyScreenDibToDC(dc, m_context.display);
        return;
    }
    const auto* header =
        m_context.pendingDib
            ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(m_context.pendingDib.Get()))
            : nullptr;
    // The pixels follow the header and its masks or colour table; an offset that is not positive
    // marks a DIB that cannot be drawn and is treated like none.
    const int64_t offset = header != nullptr ? GetDibBitsOffset(header) : -1;
    if (header == nullptr || offset <= 0) {
        if (header != nullptr)
            GlobalUnlock(m_context.pendingDib.Get());
        ::FillSolidRect(dc, &client, m_context.background);
        if (!m_message.empty()) {
            // In the colour that reads on the background: white on the bare layout's black.
            const COLORREF text = m_context.background == RGB(0, 0, 0)
                                      ? RGB(255, 255, 255)
                                      : GetSysColor(COLOR_WINDOWTEXT);
            const COLORREF oldText = ::SetTextColor(dc, text);
            const int oldMode = ::SetBkMode(dc, TRANSPARENT);
            // Centred both ways: measured first, then drawn in the middle.
            const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
            RECT box = {client.left + 8, client.top + 8, client.right - 8, client.bottom - 8};
            // DT_CALCRECT overwrites the rectangle it is given, so the height is measured in a
            // copy and the drawing box keeps its margins.
            RECT measured = box;
            ::DrawText(dc, m_message.c_str(), -1, &measured, format | DT_CALCRECT);
            // In a window 400 high, text 40 high starts at 180. Text taller than the window keeps
            // the top margin of 8 and loses its end, not its beginning.
            box.top = std::max(box.top, (client.bottom - (measured.bottom - measured.top)) / 2);
            ::DrawText(dc, m_message.c_str(), -1, &box, format);
            ::SetBkMode(dc, oldMode);
            ::SetTextColor(dc, oldText);
        }
        return;
    }
    const int32_t pw = header->biWidth;
    const int32_t ph = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const int32_t cw = client.right, ch = client.bottom;
    int32_t x = 0, y = 0, sx = 0, sy = 0, w = pw, h = ph;
    // Each axis is handled alone: a side that fits is centred, a longer one fills the window from
    // the scroll position. With a picture 1000 wide in a window of 600, the position is held
    // between 0 and 400.
    if (pw <= cw) {
        x = (cw - pw) / 2;
    } else {
        sx = std::clamp(m_scrollX, 0, pw - cw);
        w = cw;
    }
    if (ph <= ch) {
        y = (ch - ph) / 2;
    } else {
        // sy counts from the top, while the drawing call below wants the lowest visible row
        // counted from the bottom. For 1000 rows, a window of 400 and sy at 100, that is 1000 -
        // 100 - 400 = 500.
        sy = std::clamp(m_scrollY, 0, ph - ch);
        h = ch;
    }
    const RECT picture = {x, y, x + w, y + h};
    CDC wrapper;
    wrapper.m_hDC = dc;
    // Just the margins are filled, so the picture's area is not painted twice and does not
    // flicker.
    FillRectExcept(&wrapper, &client, &picture, m_context.background);
    // The wrapper merely borrows the device context; its destructor would delete a handle still
    // stored in it.
    wrapper.m_hDC = nullptr;
    // Source rows count from the DIB's bottom.
    SetDIBitsToDevice(dc, x, y, w, h, sx, ph - sy - h, 0, ph,
                      reinterpret_cast<const uint8_t*>(header) + offset,
                      reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
    GlobalUnlock(m_context.pendingDib.Get());
}

void CViewWnd::OnPaint() {
    CPaintDC dc(this);
    PaintInto(dc.m_hDC);
}

// Claims the erasing as done, so that no blank background flashes up between two pictures.
BOOL CViewWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// Buffers of the old size are useless, so the transition ends, new buffers are made and the viewer
// is asked to show its picture again, fitted to the new size.
void CViewWnd::OnSize(UINT, int cx, int cy) {
    // The frame sends the size it ends with once its layout has settled.
    if (IsHostLayoutChanging())
        return;
    m_context.width = cx;
    m_context.height = cy;
    m_scrollX = m_scrollY = 0;
    // Must be read before FinishTransition, which resets both values.
    const bool cutShort = m_transition >= 0 && m_progress < 100 && m_playState == 2;
    FinishTransition(false);
    // The three buffers are freed one by one because FreeTransitionBuffers would also drop the
    // palette and the pending picture, which the test further down still needs.
    m_context.display.Free();
    m_context.source.Free();
    m_context.snapshot.Free();
    m_context.buffersMade = false;
    if (m_transitionCount > 0 && cx > 0 && cy > 0 && !CreateTransitionBuffers(&m_context))
        EnableTransitions(FALSE);
    // A window that shows no picture yet has nothing to draw again: its viewer sizes it before
    // its first Play, which fits the picture to the new size anyway.
    if (m_viewer == nullptr || (!m_context.pendingDib && !m_context.begun))
        return;
    // The same picture at a new size should simply appear, not arrive by a transition.
    m_suppressTransitions = true;
    (void)m_viewer->Redraw(); // undrawn: the last picture stays
    m_suppressTransitions = false;
    // The transition cut off above would have moved the show on at its last step, so that is done
    // here: a media viewer starts running, and otherwise the wait for the next slide begins.
    if (cutShort) {
        if (!(m_viewer->IsMedia() && SUCCEEDED(m_viewer->NextPage())))
            ContinueSlideShow();
    }
}

void CViewWnd::OnTimer(UINT_PTR id) {
    switch (id) {
    case TIMER_SLIDE: {
        // The timer repeats by nature but is used once per wait; it is killed first so that no
        // second tick comes while the next slide is being started.
        KillTimer(TIMER_SLIDE);
        m_slideTimer = 0;
        if (m_viewer != nullptr && !m_viewer->IsMedia()) {
            int64_t pages = 0, position = 0;
            BOOL seconds = FALSE;
            // A picture with several pages goes through them before the show moves on: with 3
            // pages, positions 0 and 1 turn the page and position 2 goes to the next item. A
            // length given in seconds does not count pages and is passed over.
            if (SUCCEEDED(m_viewer->GetLength(&pages, &seconds)) && !seconds &&
                SUCCEEDED(m_viewer->GetPosition(&position)) && position < pages - 1 &&
                SUCCEEDED(m_viewer->NextPage()))
                return;
        }
        ShowNextSlide();
        return;
    }
    case TIMER_ANIMATION_FRAME:
        if (m_viewer == nullptr)
            return;
        // A failure here is taken as the end of the animation. The viewer is tested again
        // afterwards, as the call may have come back into the window and let it go.
        if (FAILED(m_viewer->NextPage())) {
            if (m_viewer != nullptr)
                (void)m_viewer->Stop(); // at its end either way; a show moves on below
            if (m_playState == 2)
                ContinueSlideShow();
        }
        if (!m_slideShow && GetParent() != nullptr)
            GetParent()->SendMessage(UM_MEDIA_STATE, 2, 0);
        return;
    case TIMER_TRANSITION:
        // Windows may still deliver a tick that was queued before KillTimer, after the transition
        // has ended.
        if (m_transition < 0) {
            KillTransitionTimer();
            return;
        }
        // Ten ticks make a transition: 10, 20 and so on up to 100.
        m_progress = std::min(100, m_progress + 10);
        SlideTransitions[m_transition].step(&m_context, m_progress);
        PaintNow();
        // The transition is not ended here, because its display buffer goes on serving PaintInto
        // until the next picture comes.
        if (m_progress >= 100) {
            KillTransitionTimer();
            if (m_playState == 2) {
                // A media viewer begins to move once its first frame has fully arrived; a still
                // picture starts its wait instead.
                if (!(m_viewer != nullptr && m_viewer->IsMedia() &&
                      SUCCEEDED(m_viewer->NextPage())))
                    ContinueSlideShow();
            }
        }
        return;
    }
    CWnd::OnTimer(id);
}

// In the cases left out the picture is fitted whole, so there is nothing to scroll and the arrow
// keys are free to step through the items.
bool CViewWnd::ScrollsPicture() const {
    return !m_slideShow && m_transitionCount == 0 && (m_viewer == nullptr || !m_viewer->IsMedia());
}

// Moves by dx and dy, or to them on an axis marked absolute. The target is held inside the
// picture, so callers may overshoot: for a picture 1000 wide in a window of 600, a target of 1000
// ends at 400. An unchanged position is not painted again.
void CViewWnd::Scroll(int dx, int dy, bool absoluteX, bool absoluteY) {
    const SIZE picture = GetPictureSize();
    RECT client;
    GetClientRect(&client);
    const int maxX = std::max<int>(0, picture.cx - client.right);
    const int maxY = std::max<int>(0, picture.cy - client.bottom);
    const int x = std::clamp(absoluteX ? dx : m_scrollX + dx, 0, maxX);
    const int y = std::clamp(absoluteY ? dy : m_scrollY + dy, 0, maxY);
    if (x != m_scrollX || y != m_scrollY) {
        m_scrollX = x;
        m_scrollY = y;
        PaintNow();
    }
}

// Where the picture can scroll, the keys scroll it and do not change the item. Otherwise the
// arrows step through the items, unless the show is playing.
void CViewWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (ScrollsPicture()) {
        const SIZE picture = GetPictureSize();
        RECT client;
        GetClientRect(&client);
        const bool wide = picture.cx > client.right, tall = picture.cy > client.bottom;
        // An arrow key moves a tenth of the window, and at least one pixel so that a tiny window
        // still scrolls.
        const int stepX = std::max<int>(1, client.right / 10);
        const int stepY = std::max<int>(1, client.bottom / 10);
        switch (key) {
        case VK_PRIOR:
            // The page keys move down a tall picture and go sideways when it is too wide but not
            // too tall.
            if (tall)
                Scroll(0, -client.bottom, false, false);
            else if (wide)
                Scroll(-client.right, 0, false, false);
            return;
        case VK_NEXT:
            if (tall)
                Scroll(0, client.bottom, false, false);
            else if (wide)
                Scroll(client.right, 0, false, false);
            return;
        case VK_HOME:
            Scroll(0, 0, wide, tall);
            return;
        case VK_END:
            // The full picture size is past the last position, and Scroll brings it back to the
            // far edge.
            Scroll(wide ? picture.cx : 0, tall ? picture.cy : 0, wide, tall);
            return;
        case VK_UP:
            Scroll(0, -stepY, false, false);
            return;
        case VK_DOWN:
            Scroll(0, stepY, false, false);
            return;
        case VK_LEFT:
            Scroll(-stepX, 0, false, false);
            return;
        case VK_RIGHT:
            Scroll(stepX, 0, false, false);
            return;
        }
        return;
    }
    if (m_playState != 2) {
        if (key == VK_RIGHT || key == VK_DOWN) {
            ShowAdjacent(true);
            return;
        }
        if (key == VK_LEFT || key == VK_UP) {
            ShowAdjacent(false);
            return;
        }
    }
    (void)repeat;
    (void)flags;
}

// Adds up the wheel's movement and turns each full 120 into a page key: three turns of 40 make one
// page, and a single -240 makes two pages towards the user. With Shift or Ctrl held the message is
// left unhandled.
BOOL CViewWnd::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (flags & (MK_SHIFT | MK_CONTROL))
        return FALSE;
    // A remainder from the other direction is dropped, so that a reversal takes effect without
    // first having to cancel it.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    while (m_wheel >= 120 || m_wheel <= -120) {
        const bool towardUser = m_wheel < 0;
        m_wheel += towardUser ? 120 : -120;
        OnKeyDown(towardUser ? VK_NEXT : VK_PRIOR, 1, 0);
    }
    return TRUE;
}

void CViewWnd::OnLButtonDown(UINT, CPoint) {
    SetFocus();
}

LRESULT CViewWnd::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // A child window's unhandled WM_CONTEXTMENU is passed up to its parent with the child's
    // handle, so other windows' clicks are turned away here.
    if (reinterpret_cast<HWND>(wParam) != m_hWnd)
        return 0;
    SetFocus();
    GetContextMenuManager()->ShowPopupMenu(IDR_VIEW_CONTEXT, GET_X_LPARAM(lParam),
                                           GET_Y_LPARAM(lParam), this);
    return 0;
}

// Chooses the cursor that shows which way the picture can still move. A picture that is too wide
// gives the right arrow at its left edge, the double arrow in the middle and the left arrow at its
// right edge.
UINT CViewWnd::ScrollCursorId() const {
    const SIZE picture = GetPictureSize();
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (!ScrollsPicture())
        return 0;
    const bool left = picture.cx > client.right && m_scrollX > 0;
    const bool right = picture.cx > client.right && m_scrollX < picture.cx - client.right;
    const bool up = picture.cy > client.bottom && m_scrollY > 0;
    const bool down = picture.cy > client.bottom && m_scrollY < picture.cy - client.bottom;
    const bool horizontal = left || right, vertical = up || down;
    // Equal means that neither axis scrolls or that both do, and a cursor for a single axis would
    // fit neither case.
    if (horizontal == vertical)
        return 0;
    if (horizontal)
        return left && right ? IDC_SCROLL_HORIZONTAL : left ? IDC_SCROLL_LEFT : IDC_SCROLL_RIGHT;
    return up && down ? IDC_SCROLL_VERTICAL : up ? IDC_SCROLL_UP : IDC_SCROLL_DOWN;
}

void CViewWnd::OnMouseMove(UINT, CPoint) {
    const UINT id = ScrollCursorId();
    if (id == 0) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return;
    }
    // The cursors are loaded on first use and kept. The index needs the scroll cursor ids to
    // follow one another from IDC_SCROLL_LEFT, with a slot for each.
    HCURSOR& cursor = m_cursors[id - IDC_SCROLL_LEFT];
    if (cursor == nullptr)
        cursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
    if (cursor != nullptr)
        SetCursor(cursor);
}

// The flags hold for this call alone. ShowNextSlide copies them for the picture that arrives
// later, so it still appears without a transition.
void CViewWnd::ShowAdjacent(bool forward) {
    m_backward = !forward;
    m_suppressTransitions = true;
    ShowNextSlide();
    m_suppressTransitions = false;
    m_backward = false;
}

void CViewWnd::OnPlay() {
    if (m_playState == 1)
        (void)Resume(); // the buttons follow the state
    else if (m_playState == 0)
        (void)Play();
}

// Play needs items to show and is off while the show already runs.
void CViewWnd::OnUpdatePlay(CCmdUI* cmdUI) {
    cmdUI->Enable(m_playState != 2 && !m_items.empty());
}

void CViewWnd::OnPause() {
    (void)Pause(); // the buttons follow the state
}

void CViewWnd::OnUpdatePause(CCmdUI* cmdUI) {
    cmdUI->Enable(m_playState == 2);
}

void CViewWnd::OnPreviousItem() {
    ShowAdjacent(false);
}

void CViewWnd::OnNextItem() {
    ShowAdjacent(true);
}

void CViewWnd::OnUpdateItemNavigation(CCmdUI* cmdUI) {
    cmdUI->Enable(m_playState != 2 && m_items.size() > 1);
}

void CViewWnd::OnUpdateZoomBox(CCmdUI* cmdUI) {
    cmdUI->Enable(FALSE);
}

// Redraws at once where pictures stand still. In a slide show or with transitions on, the new
// setting is taken up by the next picture.
void CViewWnd::SettingChanged() {
    if (!m_slideShow && m_transitionCount == 0 && m_viewer != nullptr)
        (void)m_viewer->Redraw(); // undrawn: the last picture stays
}

namespace {
// The numbers are those the view word carries; an id outside the switch, such as
// ID_VIEW_ROTATE_NONE, means no turn.
int RotationOf(UINT id) {
    switch (id) {
    case ID_VIEW_ROTATE_LEFT:
        return 1;
    case ID_VIEW_ROTATE_180:
        return 2;
    case ID_VIEW_ROTATE_RIGHT:
        return 3;
    }
    return 0;
}
int FitModeOf(UINT id) {
    return id == ID_VIEW_FIT_WIDTH ? 1 : id == ID_VIEW_FIT_HEIGHT ? 2 : 0;
}
} // namespace

// Choosing the rotation already set changes nothing and saves the redraw.
void CViewWnd::OnRotation(UINT id) {
    const int rotation = RotationOf(id);
    if (GetViewSettings().rotation == rotation)
        return;
    GetViewSettings().rotation = rotation;
    SettingChanged();
}

void CViewWnd::OnUpdateRotation(CCmdUI* cmdUI) {
    cmdUI->SetCheck(GetViewSettings().rotation == RotationOf(cmdUI->m_nID));
}

void CViewWnd::OnFitMode(UINT id) {
    const int mode = FitModeOf(id);
    if (GetViewSettings().fitMode == mode)
        return;
    GetViewSettings().fitMode = mode;
    SettingChanged();
}

void CViewWnd::OnUpdateFitMode(CCmdUI* cmdUI) {
    cmdUI->SetCheck(GetViewSettings().fitMode == FitModeOf(cmdUI->m_nID));
    // The width and height fits are disabled where ShowSlideFrame would replace them by the whole
    // fit anyway.
    if (cmdUI->m_nID != ID_VIEW_FIT_WHOLE)
        cmdUI->Enable(!m_slideShow && m_transitionCount == 0 &&
                      (m_viewer == nullptr || !m_viewer->IsMedia()));
}

void CViewWnd::OnEnlargeSmall() {
    GetViewSettings().enlargeSmall = !GetViewSettings().enlargeSmall;
    SettingChanged();
}

void CViewWnd::OnUpdateEnlargeSmall(CCmdUI* cmdUI) {
    cmdUI->SetCheck(GetViewSettings().enlargeSmall);
}
