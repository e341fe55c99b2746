// The library's pictures and sounds. They are drawn by code on first use: the About picture,
// the tool-bar images, the program's icon, the two window-picking cursors and two short sounds.
#include "resources/ResourceLibrary.h"

#include "resources/ResourceIds.h"

#include <cmath>
#include <cstring>
#include <vector>

// Both declarations stand outside the unnamed namespace on purpose: inside it they would name
// other, internal variables and not the ones defined in Menus.cpp. The empty brackets leave the
// size unknown here, hence the separate count.
extern const uint16_t kMainToolBarButtons[];
extern const uint16_t kMainToolBarButtonCount;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A small canvas of RGBA pixels, top row first.
class Canvas {
public:
    // The parameters hide the members of the same names, so the product uses the arguments. It is
    // computed as int before the cast, which the small canvases here stay far below overflowing.
    Canvas(int width, int height, Rgba fill)
        : width(width), height(height), pixels(static_cast<size_t>(width * height), fill) {}
    // Pixels outside the canvas are dropped silently, and the shapes rely on this where they run
    // over an edge. A pixel is replaced and not blended, alpha included, so drawing with kClear
    // erases what was there.
    void Set(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<size_t>(y * width + x)] = c;
    }
    // Unlike Set, this does not check its arguments; the callers loop within width and height.
    Rgba Get(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    // Both corners are included, so Fill(2, 2, 13, 13) covers 12 by 12 pixels. If x1 is below x0
    // or y1 below y0, nothing is drawn.
    void Fill(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Set(x, y, c);
    }
    void Frame(int x0, int y0, int x1, int y1, Rgba c) {
        for (int x = x0; x <= x1; ++x) {
            Set(x, y0, c);
            Set(x, y1, c);
        }
        for (int y = y0; y <= y1; ++y) {
            Set(x0, y, c);
            Set(x1, y, c);
        }
    }
    // A pixel is tested by its centre, x + 0.5 and y + 0.5. A disc around 15.5, 15.5 is thus
    // centred on pixel 15, 15, the hot spot of most cursors here; with radius 2.5 its middle row
    // covers pixels 13 to 17. A whole number such as 8.0 puts the centre on the edge between
    // pixels 7 and 8.
    void Disc(double cx, double cy, double radius, Rgba c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <=
                    radius * radius)
                    Set(x, y, c);
    }
    // Pixels nearer than the inner radius keep what was drawn before, so a ring can go over a
    // filled shape.
    void Ring(double cx, double cy, double inner, double outer, Rgba c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double d =
                    std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy));
                if (d >= inner && d <= outer)
                    Set(x, y, c);
            }
    }
    void Line(int x0, int y0, int x1, int y1, Rgba c) {
        // Takes one step per pixel along the longer axis and draws both end points. Line(6, 3, 7,
        // 5) has 2 steps and sets 6,3 then 7,4 (6.5 rounds up) then 7,5. If both ends are equal,
        // steps is 0, and the test in the loop avoids dividing by it.
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
            Set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
                static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
        }
    }
    int width;
    int height;
    std::vector<Rgba> pixels;
};

// Writes the low byte first, as the bitmap, icon and WAVE formats need, whatever the byte order of
// the machine. Bits above the lower 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Writes the 40 bytes of a BITMAPINFOHEADER. The positive height tells readers that the bottom row
// comes first, so each caller must write its rows from height - 1 down to 0. For icons the height
// passed in is twice the picture's.
void PutInfoHeader(std::vector<uint8_t>& out, int width, int height, int bits, uint32_t colors) {
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0); // BI_RGB
    // An image size of 0 is allowed for uncompressed bitmaps, so callers need not work it out.
    Put32(out, 0);
    // Pixels per metre, across and down: 2835 is 72 dots per inch.
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colors);
    Put32(out, 0);
}

// A bottom-up 24-bit packed DIB.
std::vector<uint8_t> PackedDib24(const Canvas& canvas) {
    std::vector<uint8_t> out;
    PutInfoHeader(out, canvas.width, canvas.height, 24, 0);
    // DIB rows are padded to a multiple of 4 bytes. The 9-pixel sort mark needs 27 bytes per row,
    // and (27 + 3) / 4 * 4 makes that 28.
    size_t rowBytes = (static_cast<size_t>(canvas.width) * 3 + 3) / 4 * 4;
    for (int y = canvas.height - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < canvas.width; ++x) {
            Rgba c = canvas.Get(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        // Padding is measured from the start of the row, so it does not depend on what precedes
        // the pixels.
        out.resize(start + rowBytes, 0);
    }
    return out;
}

// A bottom-up 8-bit packed DIB with its own palette: index = position in the palette.
std::vector<uint8_t> PackedDib8(const std::vector<uint8_t>& indexes, int width, int height,
                                const std::vector<Rgba>& palette) {
    std::vector<uint8_t> out;
    // The palette's size goes into the header because readers use it to find the first pixel: 256
    // colours of 4 bytes put it at 40 + 1024 = 1064.
    PutInfoHeader(out, width, height, 8, static_cast<uint32_t>(palette.size()));
    for (Rgba c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    size_t rowBytes = (static_cast<size_t>(width) + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        size_t start = out.size();
        // Copies a whole row of indexes, so the vector must hold at least width * height of them,
        // top row first. No index is checked against the palette.
        out.insert(out.end(), indexes.begin() + y * width, indexes.begin() + (y + 1) * width);
        out.resize(start + rowBytes, 0);
    }
    return out;
}

// An .ico or .cur file image with one 32-bit entry per canvas, each with its AND mask.
std::vector<uint8_t> IconFile(const std::vector<Canvas>& images, bool cursor, int hotX, int hotY) {
    std::vector<uint8_t> out;
    // The directory's start: a reserved 0, the type (1 for icons, 2 for cursors) and the number of
    // images.
    Put16(out, 0);
    Put16(out, cursor ? 2 : 1);
    Put16(out, static_cast<uint32_t>(images.size()));
    // The images are encoded before the directory is written, because each directory entry states
    // its image's size and offset.
    std::vector<std::vector<uint8_t>> entries;
    for (const Canvas& c : images) {
        std::vector<uint8_t> data;
        // The icon format counts the colour rows and the mask rows together, hence the doubled
        // height although each part has only c.height rows.
        PutInfoHeader(data, c.width, c.height * 2, 32, 0);
        for (int y = c.height - 1; y >= 0; --y)
            for (int x = 0; x < c.width; ++x) {
                Rgba p = c.Get(x, y);
                data.push_back(p.b);
                data.push_back(p.g);
                data.push_back(p.r);
                data.push_back(p.a);
            }
        // The mask has one bit per pixel in rows padded to 32 bits, so 16 and 32 pixels both take
        // 4 bytes.
        size_t maskRow = (static_cast<size_t>(c.width) + 31) / 32 * 4;
        for (int y = c.height - 1; y >= 0; --y) {
            std::vector<uint8_t> row(maskRow, 0);
            // A set bit marks a fully transparent pixel, with the leftmost pixel in the highest
            // bit. Pixel 10 lands in byte 1 as 0x80 >> 2 = 0x20. Only alpha 0 sets it, so pixels
            // drawn with kClear are cut out by the mask as well as by their alpha.
            for (int x = 0; x < c.width; ++x)
                if (c.Get(x, y).a == 0)
                    row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            data.insert(data.end(), row.begin(), row.end());
        }
        entries.push_back(std::move(data));
    }
    // Image data begins after the 6-byte header and 16 bytes per entry. For the 32 and 16 pixel
    // program icon that is 38; the first image takes 40 + 4096 + 128 = 4264 bytes, so the second
    // starts at 4302.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Width and height have one byte each in this format, enough for the 16 and 32 pixel
        // canvases used here.
        out.push_back(static_cast<uint8_t>(images[i].width));
        out.push_back(static_cast<uint8_t>(images[i].height));
        out.push_back(0);
        out.push_back(0);
        // These two fields change meaning with the type: a cursor keeps its hot spot here, an icon
        // its plane count and bits per pixel. One hot spot serves all images of a file, and for
        // icons hotX and hotY are ignored.
        Put16(out, cursor ? static_cast<uint32_t>(hotX) : 1);
        Put16(out, cursor ? static_cast<uint32_t>(hotY) : 32);
        Put32(out, static_cast<uint32_t>(entries[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    for (auto& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

// Transparent by alpha, which works only for icons and cursors. The 24-bit bitmaps drop alpha and
// use a key colour such as kTransparentKey instead.
const Rgba kClear = {0, 0, 0, 0};
const Rgba kTransparentKey = {255, 0, 255, 255}; // tool-bar images: the transparent colour
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kWhite = {255, 255, 255, 255};
const Rgba kDark = {48, 56, 72, 255};
const Rgba kBlue = {40, 110, 200, 255};
const Rgba kTeal = {30, 160, 150, 255};
const Rgba kAmber = {240, 180, 40, 255};
const Rgba kRed = {210, 70, 50, 255};
const Rgba kGrey = {150, 150, 150, 255};

// The About picture: a lens over a landscape at dusk, 8 bits with its own palette.
std::vector<uint8_t> AboutPicture() {
    const int width = 120;
    const int height = 150;
    // The three ramps of 128, 64 and 64 colours fill 256 entries, and the drawing below relies on
    // their start indexes 0, 128 and 192. Resizing one ramp means changing those numbers too.
    std::vector<Rgba> palette;
    for (int i = 0; i < 128; ++i) // sky: deep blue to warm orange
        palette.push_back({static_cast<uint8_t>(20 + i * 235 / 127),
                           static_cast<uint8_t>(30 + i * 120 / 127),
                           static_cast<uint8_t>(110 - i * 70 / 127), 255});
    for (int i = 0; i < 64; ++i) // hills: dark to light green
        palette.push_back({static_cast<uint8_t>(20 + i), static_cast<uint8_t>(60 + i * 2),
                           static_cast<uint8_t>(30 + i / 2), 255});
    for (int i = 0; i < 64; ++i) // lens: greys
        palette.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i * 4),
                           static_cast<uint8_t>(i * 4 + 3), 255});
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Spreads the 150 rows over the sky ramp: row 0 gives index 0 and row 149 gives 127,
            // so the sky never reaches the hill colours.
            uint8_t index = static_cast<uint8_t>(y * 127 / (height - 1));
            double hill = 100 + 12 * std::sin(x / 13.0) + 6 * std::sin(x / 5.0 + 1);
            // Hills brighten by two entries per row below the ridge. The limit of 63 keeps the
            // index at 191 or less, inside the green ramp.
            if (y > hill)
                index = static_cast<uint8_t>(128 + std::min(63, (y - static_cast<int>(hill)) * 2));
            double dx = x - 60.0;
            double dy = y - 62.0;
            double d = std::sqrt(dx * dx + dy * dy);
            // The rim's grey follows dx + dy, so it shades diagonally. Within this ring the sum
            // stays between -48 and 48, which gives indexes 204 to 229. Inside the rim, 1.0472 is
            // 60 degrees in radians, so the remainder test draws six thin spokes; adding 7 keeps
            // the angle positive for fmod.
            if (d < 34 && d > 26)
                index = static_cast<uint8_t>(192 + 10 + static_cast<int>((dx + dy + 60) / 4) % 30);
            else if (d <= 26 && std::fmod(std::atan2(dy, dx) + 7, 1.0472) < 0.12)
                index = 192 + 50;
            pixels[static_cast<size_t>(y * width + x)] = index;
        }
    return PackedDib8(pixels, width, height, palette);
}

// Draws one 16 by 16 picture whose left edge is x0; the three helpers add x0 to the horizontal
// coordinates. Clipping happens at the edge of the canvas and not of the cell, so coordinates must
// stay within 0 to 15 or the picture spills into its neighbour.
void DrawGlyph(Canvas& c, int x0, uint16_t command) {
    auto fill = [&](int a, int b, int cc, int d, Rgba col) { c.Fill(x0 + a, b, x0 + cc, d, col); };
    auto frame = [&](int a, int b, int cc, int d, Rgba col) {
        c.Frame(x0 + a, b, x0 + cc, d, col);
    };
    auto line = [&](int a, int b, int cc, int d, Rgba col) { c.Line(x0 + a, b, x0 + cc, d, col); };
    switch (command) {
    case ID_FILE_OPEN:
        fill(1, 4, 14, 13, kAmber);
        fill(1, 3, 6, 4, kAmber);
        frame(1, 4, 14, 13, kDark);
        break;
    case ID_FILE_SAVE:
        fill(2, 2, 13, 13, kBlue);
        fill(4, 2, 11, 6, kWhite);
        fill(5, 9, 10, 13, kGrey);
        frame(2, 2, 13, 13, kDark);
        break;
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO: {
        bool undo = command == ID_EDIT_UNDO;
        line(3, 8, 12, 8, kBlue);
        line(3, 9, 12, 9, kBlue);
        int tip = undo ? 2 : 13;
        int dir = undo ? 1 : -1;
        // Opens the arrow head from the tip, one pixel up and down per step. For undo it runs from
        // x = 2 at rows 8 and 9 to x = 5 at rows 5 and 12; dir = -1 mirrors this for redo.
        for (int i = 0; i < 4; ++i) {
            c.Set(x0 + tip + dir * i, 8 - i, kBlue);
            c.Set(x0 + tip + dir * i, 9 + i, kBlue);
        }
        break;
    }
    case ID_EDIT_COPY:
        fill(1, 1, 9, 11, kWhite);
        frame(1, 1, 9, 11, kDark);
        fill(6, 4, 14, 14, kWhite);
        frame(6, 4, 14, 14, kDark);
        break;
    case ID_EDIT_PASTE:
        fill(2, 2, 13, 14, kAmber);
        frame(2, 2, 13, 14, kDark);
        fill(5, 1, 10, 3, kGrey);
        fill(6, 6, 12, 13, kWhite);
        break;
    case ID_IMAGE_ROTATE_LEFT:
    case ID_IMAGE_ROTATE_RIGHT: {
        c.Ring(x0 + 8.0, 8.0, 4.0, 6.0, kTeal);
        bool left = command == ID_IMAGE_ROTATE_LEFT;
        // Cuts one upper corner out of the ring by painting it in the key colour, so it must come
        // after the ring. The bar added below then closes the gap as the arrow's head.
        fill(left ? 0 : 10, 0, left ? 5 : 15, 5, kTransparentKey);
        int tip = left ? 2 : 13;
        fill(tip - 2, 6, tip + 2, 7, kTeal);
        break;
    }
    case ID_VIEW_ZOOM:
        c.Ring(x0 + 6.5, 6.5, 3.5, 5.5, kDark);
        line(10, 10, 14, 14, kDark);
        line(11, 10, 15, 14, kDark);
        break;
    case ID_APP_ABOUT:
        c.Disc(x0 + 8.0, 8.0, 7.0, kBlue);
        fill(7, 3, 8, 4, kWhite);
        fill(7, 6, 8, 12, kWhite);
        break;
    default:
        // A button without a case of its own gets a grey box, so a new command in
        // kMainToolBarButtons still shows up.
        frame(2, 2, 13, 13, kGrey);
        break;
    }
}

std::vector<uint8_t> ToolBarBitmap() {
    // Separators take no room in the bitmap, so the buttons are counted first: 10 of them make it
    // 160 pixels wide. The drawing loop advances slot under the same condition, which keeps cells
    // and buttons in step.
    int buttons = 0;
    for (uint16_t i = 0; i < kMainToolBarButtonCount; ++i)
        if (kMainToolBarButtons[i] != 0)
            ++buttons;
    Canvas canvas(16 * buttons, 16, kTransparentKey);
    int slot = 0;
    for (uint16_t i = 0; i < kMainToolBarButtonCount; ++i)
        if (kMainToolBarButtons[i] != 0)
            DrawGlyph(canvas, 16 * slot++, kMainToolBarButtons[i]);
    return PackedDib24(canvas);
}

Canvas ApertureIcon(int size) {
    Canvas c(size, size, kClear);
    // All radii are fractions of the size, so the 32 and 16 pixel icons are each drawn afresh and
    // not scaled.
    double centre = size / 2.0;
    c.Disc(centre, centre, size * 0.47, kDark);
    const Rgba blades[] = {kBlue, kTeal, kAmber, kRed, {140, 90, 200, 255}, {90, 180, 70, 255}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = x + 0.5 - centre;
            double dy = y + 0.5 - centre;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < size * 0.40 && d > size * 0.14) {
                // atan2 plus pi runs from 0 to 2 pi, and dividing by 60 degrees gives the sector.
                // At exactly 2 pi the quotient is 6, which % 6 turns back to 0 and keeps inside
                // the array.
                int blade = static_cast<int>((std::atan2(dy, dx) + M_PI) / (M_PI / 3)) % 6;
                c.Set(x, y, blades[blade]);
            }
        }
    return c;
}

Canvas PickCursor(bool scrolling) {
    Canvas c(32, 32, kClear);
    c.Frame(4, 6, 27, 25, kBlack);
    c.Frame(5, 7, 26, 24, kWhite);
    c.Fill(5, 7, 26, 9, kBlue);
    // The cross leaves out pixels 13 to 17, so the point under the hot spot at 15, 15 stays
    // visible.
    for (int i = 0; i < 32; ++i) {
        if (i < 13 || i > 17) {
            c.Set(15, i, kBlack);
            c.Set(i, 15, kBlack);
        }
    }
    if (scrolling) {
        // Two small triangles, one pointing up in rows 12 to 15 and one pointing down in rows 16
        // to 19. Their widest lines end at x = 32, one past the canvas, and Set drops that pixel.
        for (int i = 0; i < 4; ++i) {
            c.Line(29 - i, 12 + i, 29 + i, 12 + i, kBlack);
            c.Line(29 - i, 19 - i, 29 + i, 19 - i, kBlack);
        }
    }
    return c;
}

// The pan cursors: an anchor (a ring with the arrows of the axes that may pan) or one arrow
// pointing the way the view moves. dx and dy of an arrow are -1, 0 or 1.
void PanArrow(Canvas& c, int dx, int dy) {
    const int centre = 15;
    for (int step = 0; step < 6; ++step) {
        // The tip lies 13 pixels from the centre and moves inwards with each step. For dx = 1 it
        // goes from x = 28 to x = 23, which leaves the middle free for the dot or ring.
        int tipX = centre + dx * (13 - step), tipY = centre + dy * (13 - step);
        // A filled triangle: each step back from the tip is wider by one pixel on each side.
        for (int w = -step; w <= step; ++w) {
            int x = tipX + (dy != 0 ? w : 0), y = tipY + (dx != 0 ? w : 0);
            // For a diagonal, each step draws a right angle with its corner at the tip: positive w
            // runs back along x, negative w back along y. With dx = dy = 1 and step 2 the corner
            // is 26, 26 and the legs end at 24, 26 and 26, 24.
            if (dx != 0 && dy != 0) {
                x = tipX + (w > 0 ? -dx * w : 0);
                y = tipY + (w < 0 ? dy * w : 0);
            }
            c.Set(x, y, kBlack);
        }
    }
}

Canvas PanCursor(int dx, int dy, bool horizontal, bool vertical) {
    Canvas c(32, 32, kClear);
    // The axis flags take precedence: when either is set, dx and dy are ignored and the anchor is
    // drawn. A single arrow needs both flags false.
    if (horizontal || vertical) {
        c.Ring(15.5, 15.5, 3, 5, kBlack);
        c.Disc(15.5, 15.5, 1.5, kBlack);
        if (horizontal) {
            PanArrow(c, -1, 0);
            PanArrow(c, 1, 0);
        }
        if (vertical) {
            PanArrow(c, 0, -1);
            PanArrow(c, 0, 1);
        }
        return c;
    }
    c.Disc(15.5, 15.5, 2.5, kBlack);
    PanArrow(c, dx, dy);
    return c;
}

// A short mono 16-bit WAVE of shaped noise; the generator is fixed, so the sound is too.
std::vector<uint8_t> NoiseSound(int milliseconds, bool shutter) {
    const int rate = 11025;
    // Integer arithmetic drops the part sample: 180 ms gives 1984 samples and 320 ms gives 3528.
    int samples = rate * milliseconds / 1000;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header and 2 per sample. For 180 ms that is 36 + 3968 = 4004.
    Put32(out, static_cast<uint32_t>(36 + samples * 2));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, rate);
    Put32(out, rate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, static_cast<uint32_t>(samples * 2));
    uint32_t seed = 0x2545F491;
    for (int i = 0; i < samples; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator depends on. Reading the
        // result as signed and dividing by 2 to the 31st gives noise from -1 up to just below 1.
        seed = seed * 1664525 + 1013904223;
        double noise = static_cast<int32_t>(seed) / 2147483648.0;
        double t = static_cast<double>(i) / samples;
        // The shutter is two clicks that die away, the second starting halfway at 70 percent. The
        // other sound swells and fades along half a sine wave. No envelope exceeds 1, so the
        // factor of 20000 keeps samples within 16 bits.
        double envelope = shutter ? (t < 0.5 ? std::exp(-t * 30) : 0.7 * std::exp(-(t - 0.5) * 30))
                                  : std::sin(M_PI * t) * 0.6;
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(noise * envelope * 20000)));
    }
    return out;
}

// The playback strip's sprite: its buttons, slider caps and thumbs in four looks side by side,
// 192 pixels apart (normal, hot, pressed, disabled), on magenta, the transparent colour.
std::vector<uint8_t> PlaybackSprite() {
    const Rgba magenta = {255, 0, 255, 255};
    // Four looks of 192 pixels make 768. Each part sits at the same place in its look, so its
    // position is look * 192 plus a fixed offset: the hot pause button is centred on 192 + 48 =
    // 240.
    Canvas c(768, 32, magenta);
    const Rgba faces[4] = {
        {70, 110, 170, 255}, {90, 140, 210, 255}, {40, 70, 120, 255}, {150, 150, 150, 255}};
    const Rgba mark = {255, 255, 255, 255};
    for (int look = 0; look < 4; ++look) {
        const int o = look * 192;
        const Rgba face = faces[look];
        c.Disc(o + 16, 16, 15.5, face); // play
        // The triangle widens from 1 pixel in row 9 to 7 in rows 15 and 16, then narrows back to 1
        // in row 22.
        for (int y = 9; y <= 22; ++y)
            for (int x = 0; x <= (y <= 15 ? y - 9 : 22 - y); ++x)
                c.Set(o + 13 + x, y, mark);
        c.Disc(o + 48, 16, 15.5, face); // pause
        c.Fill(o + 42, 9, o + 45, 22, mark);
        c.Fill(o + 50, 9, o + 53, 22, mark);
        c.Disc(o + 76, 12, 11.5, face); // stop
        c.Fill(o + 71, 7, o + 80, 16, mark);
        c.Disc(o + 100, 12, 11.5, face); // mute: a speaker
        c.Fill(o + 94, 9, o + 97, 14, mark);
        // The speaker's cone grows by a pixel at the top and bottom per column, from 6 to 14
        // pixels high.
        for (int x = 0; x < 5; ++x)
            c.Fill(o + 98 + x, 9 - x, o + 98 + x, 14 + x, mark);
        c.Fill(o + 112, 1, o + 135, 9, face);  // left cap
        c.Fill(o + 136, 1, o + 159, 9, face);  // right cap
        c.Fill(o + 161, 0, o + 178, 10, face); // position thumb
        c.Frame(o + 161, 0, o + 178, 10, mark);
        c.Fill(o + 181, 0, o + 190, 12, face); // volume thumb
        c.Frame(o + 181, 0, o + 190, 12, mark);
    }
    return PackedDib24(c);
}

// The cursors of a picture larger than its window: arrows of the ways it can scroll.
Canvas ScrollCursor(int dx, int dy, bool both) {
    Canvas c(32, 32, kClear);
    c.Disc(15.5, 15.5, 2.5, kBlack);
    PanArrow(c, dx, dy);
    // The second arrow is the first one negated, so one direction in the table describes a whole
    // axis: 1, 0 with both set gives right and left.
    if (both)
        PanArrow(c, -dx, -dy);
    return c;
}

// The preview controls' "no image" icon: an empty picture frame, crossed out.
Canvas NoImageIcon(int size) {
    Canvas c(size, size, kClear);
    const int last = size - 1;
    c.Fill(1, 3, last - 1, last - 3, kWhite);
    c.Frame(1, 3, last - 1, last - 3, kDark);
    // Both strokes run from x = 4 in from either side. The height is multiplied before it is
    // divided, so integer division loses little: at 32 pixels y goes from 6 to 25, at 16 pixels
    // from 6 to 9, both inside the frame.
    for (int i = 0; i < size - 8; ++i) {
        c.Set(4 + i, 6 + i * (size - 12) / (size - 8), kRed);
        c.Set(last - 4 - i, 6 + i * (size - 12) / (size - 8), kRed);
    }
    return c;
}

// The page setup's orientation icons: a sheet with lines of text, upright or on its side.
Canvas PageIcon(bool landscape) {
    Canvas c(32, 32, kClear);
    // Turning the sheet swaps the margins 7 and 2, so both forms are the same 18 by 28 rectangle.
    // The text lines follow the height: 7 of them upright, 4 on its side.
    const int left = landscape ? 2 : 7, top = landscape ? 7 : 2;
    const int right = landscape ? 29 : 24, bottom = landscape ? 24 : 29;
    c.Fill(left, top, right, bottom, kWhite);
    c.Frame(left, top, right, bottom, kDark);
    for (int y = top + 4; y <= bottom - 4; y += 3)
        for (int x = left + 3; x <= right - 3; ++x)
            c.Set(x, y, kBlack);
    return c;
}

// The colour-picking cursor of the previews: a cross with an open centre, hot spot in the middle.
Canvas ColorPickCursor() {
    Canvas c(32, 32, kClear);
    // Black arms with a white line beside them stay visible on dark and light pictures alike. The
    // gap from 12 to 19 holds the small frame, whose inside stays clear around the hot spot.
    for (int i = 2; i < 30; ++i)
        if (i < 12 || i > 19) {
            c.Set(15, i, kBlack);
            c.Set(i, 15, kBlack);
            c.Set(16, i, kWhite);
            c.Set(i, 16, kWhite);
        }
    c.Frame(13, 13, 18, 18, kBlack);
    return c;
}

// The organizer's icons: five stars for the ratings 1 to 5 (filled by their number), a hollow
// star for the unrated files, and labels of many colours for the categories.
Canvas StarIcon(int filled, bool hollow) {
    Canvas c(16, 16, kClear);
    // A five-pointed star by the winding of its outline.
    auto inside = [](double x, double y) {
        const double cx = 8, cy = 8.5, outer = 7.5, inner = 3.2;
        // Adding a quarter turn makes angle 0 point upwards, since y grows downwards here. The
        // circle is then split into five sectors; adding 4 pi only keeps fmod's argument positive.
        double angle = std::atan2(y - cy, x - cx) + M_PI / 2;
        double d = std::hypot(x - cx, y - cy);
        double sector = std::fmod(angle + 4 * M_PI, 2 * M_PI / 5) / (2 * M_PI / 5);
        // t is 1 at both ends of a sector and 0 in its middle. Straight up gives sector 0, t 1 and
        // a reach of 7.5, a point of the star; 36 degrees further t is 0 and the reach 3.2, a
        // notch. Squaring t makes the points slimmer.
        double t = std::fabs(sector - 0.5) * 2;
        return d <= inner + (outer - inner) * t * t;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (inside(x + 0.5, y + 0.5))
                c.Set(x, y, hollow ? kGrey : kAmber);
    // Drawing with kClear punches a real hole, since IconFile turns alpha 0 into mask bits.
    if (hollow)
        c.Disc(8, 8.5, 2.2, kClear);
    // The rating is also shown as a row of 2-pixel marks, 3 pixels apart. Five is the most that
    // fits: the fifth covers x = 14 and 15, the last columns.
    for (int i = 0; i < filled; ++i)
        c.Fill(2 + i * 3, 14, 3 + i * 3, 15, kDark);
    return c;
}

Canvas LabelIcon(int index) {
    const Rgba colors[] = {
        {230, 190, 70, 255},  {210, 70, 50, 255},   {60, 160, 80, 255},  {40, 110, 200, 255},
        {150, 90, 200, 255},  {30, 160, 150, 255},  {240, 130, 40, 255}, {200, 80, 150, 255},
        {120, 120, 120, 255}, {110, 70, 40, 255},   {90, 180, 220, 255}, {170, 200, 60, 255},
        {60, 60, 160, 255},   {230, 100, 100, 255}, {40, 90, 60, 255},   {250, 210, 150, 255},
        {100, 40, 100, 255},  {0, 130, 200, 255},   {180, 30, 30, 255}};
    // There are 19 colours, and the remainder makes them repeat for higher indexes: 19 gets the
    // colour of 0. The index must not be negative.
    const Rgba face = colors[index % (sizeof colors / sizeof colors[0])];
    Canvas c(16, 16, kClear);
    // A tag: a body with a cut corner and a hole.
    for (int y = 3; y <= 12; ++y)
        for (int x = 1; x <= 14; ++x) {
            // Cuts both right-hand corners so that the tag ends in a blunt point. At x = 14 cut is
            // 4, and only rows 7 and 8 remain.
            int cut = x - 10;
            if (cut > 0 && (y - 3 < cut || 12 - y < cut))
                continue;
            c.Set(x, y, face);
        }
    c.Frame(1, 3, 9, 12, kDark);
    c.Disc(11.5, 7.5, 1.2, kWhite);
    return c;
}

// The clean-up tree's state pictures, 15 pixels wide on magenta: a box (index 0 and 1), a box
// marked as missing on disk (3), and the same ticked (8, 9, 11).
std::vector<uint8_t> CatalogStateStrip() {
    const Rgba magenta = {255, 0, 255, 255};
    // Room for 12 states, as the highest index drawn is 11. The indexes that the loop skips stay
    // plain magenta.
    Canvas c(15 * 12, 16, magenta);
    for (int index : {0, 1, 3, 8, 9, 11}) {
        int o = index * 15;
        c.Fill(o + 2, 2, o + 12, 12, kWhite);
        c.Frame(o + 2, 2, o + 12, 12, kDark);
        // Bit 8 of the index adds the tick, and both low bits together add the missing mark. State
        // 11 is 8 + 3 and gets both, state 9 only the tick.
        if (index & 8)
            for (int i = 0; i < 3; ++i) {
                c.Line(o + 4, 6 + i, o + 6, 8 + i, kDark);
                c.Line(o + 6, 8 + i, o + 10, 4 + i, kDark);
            }
        if ((index & 3) == 3)
            c.Fill(o + 11, 11, o + 14, 14, kRed);
    }
    return PackedDib24(c);
}

// The batch file list's row pictures, 16 pixels wide on magenta: a folder (0) and a sheet with
// a turned corner (1).
std::vector<uint8_t> BatchFileKindStrip() {
    Canvas c(16 * 2, 16, kTransparentKey);
    c.Fill(1, 3, 6, 4, kAmber);
    c.Fill(1, 5, 14, 13, kAmber);
    c.Frame(1, 5, 14, 13, kDark);
    c.Line(1, 3, 6, 3, kDark);
    c.Line(1, 3, 1, 5, kDark);
    c.Line(6, 3, 7, 5, kDark);
    const int o = 16;
    c.Fill(o + 3, 1, o + 12, 14, kWhite);
    c.Frame(o + 3, 1, o + 12, 14, kDark);
    // Erases a staircase from the sheet's upper right corner, from four pixels in row 1 down to
    // one in row 4. It has to follow the fill and frame, which it removes there, and precede the
    // lines that draw the fold.
    for (int i = 0; i < 4; ++i)
        c.Fill(o + 9 + i, 1, o + 12, 1 + i, kTransparentKey);
    c.Line(o + 9, 1, o + 12, 4, kDark);
    c.Line(o + 9, 1, o + 9, 4, kDark);
    c.Line(o + 9, 4, o + 12, 4, kDark);
    for (int y = 7; y <= 11; y += 2)
        c.Line(o + 5, y, o + 10, y, kGrey);
    return PackedDib24(c);
}

// A header's sort mark: a grey triangle on the button face, pointing up for ascending order.
std::vector<uint8_t> SortMarkBitmap(bool ascending) {
    constexpr Rgba kFace = {192, 192, 192, 255};
    constexpr Rgba kMark = {128, 128, 128, 255};
    Canvas c(9, 8, kFace);
    // Row 0 is the base, 9 pixels wide, and row 4 the single tip pixel at x = 4. Ascending puts
    // the base at y = 6 and the tip at y = 2; descending mirrors this.
    for (int row = 0; row < 5; ++row) {
        const int y = ascending ? 6 - row : 2 + row;
        c.Fill(row, y, 8 - row, y, kMark);
    }
    return PackedDib24(c);
}

// The pattern editor's tools on the button face: pen, fill, line, rectangle and ellipse.
std::vector<uint8_t> PatternToolStrip() {
    constexpr Rgba kFace = {192, 192, 192, 255};
    Canvas c(16 * 5, 16, kFace);
    // A pencil: a shaft from the upper right down to a dark tip.
    for (int i = 0; i < 3; ++i)
        c.Line(5 + i, 12, 13 + i, 4, kAmber);
    c.Line(4, 13, 6, 11, kDark);
    c.Set(3, 14, kBlack);
    // A tipped bucket pouring a drop.
    int o = 16;
    // Integer division shifts the sides in steps, so the body leans: row 4 covers columns 6 to 11
    // and row 12 columns 4 to 9, counted from the cell's left edge.
    for (int y = 4; y <= 12; ++y)
        c.Fill(o + 4 + (12 - y) / 3, y, o + 11 - (y - 4) / 4, y, kGrey);
    c.Frame(o + 4, 4, o + 11, 12, kDark);
    c.Fill(o + 12, 6, o + 13, 11, kBlue);
    c.Set(o + 13, 13, kBlue);
    // A line, a rectangle and an ellipse.
    o = 32;
    c.Line(o + 2, 13, o + 13, 2, kBlack);
    o = 48;
    c.Frame(o + 2, 3, o + 13, 12, kBlack);
    o = 64;
    c.Ring(o + 8, 8, 4.6, 5.6, kBlack);
    return PackedDib24(c);
}

// The canvas cursors, hot spots where they draw: a pencil whose tip is the lower-left corner,
// a bucket whose drop falls on the spot, and a thin cross for the shapes.
Canvas PatternPenCursor() {
    Canvas c(32, 32, kClear);
    // The white strokes go first and the black ones over them, leaving a light edge that shows on
    // dark pixels.
    for (int i = 0; i < 3; ++i)
        c.Line(3 + i, 27, 14 + i, 16, kWhite);
    for (int i = 0; i < 2; ++i)
        c.Line(3 + i, 26 + i, 13 + i, 16 + i, kBlack);
    // This is the tip, and the hot spot 1, 30 given in Blobs must stay on this pixel.
    c.Set(1, 30, kBlack);
    c.Set(2, 29, kBlack);
    return c;
}

Canvas PatternFillCursor() {
    Canvas c(32, 32, kClear);
    c.Fill(12, 4, 24, 14, kWhite);
    c.Frame(12, 4, 24, 14, kBlack);
    c.Fill(25, 6, 26, 13, kBlack);
    c.Line(26, 14, 26, 16, kBlack);
    // The drop is a 3 by 3 ring whose clear centre, 15, 16, is the hot spot.
    c.Frame(14, 15, 16, 17, kBlack);
    return c;
}

Canvas PatternShapeCursor() {
    Canvas c(32, 32, kClear);
    // The gap from 14 to 16 leaves the hot spot at 15, 15 and the pixels around it uncovered.
    for (int i = 6; i < 26; ++i)
        if (i < 14 || i > 16) {
            c.Set(15, i, kBlack);
            c.Set(i, 15, kBlack);
        }
    return c;
}

// Storage owns the bytes, and the four lists hold ids with pointers into them. A copy of this
// struct would therefore point into the original.
struct Blobs {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<ResBlob> bitmaps, icons, cursors, sounds;

    void Add(std::vector<ResBlob>& list, uint16_t id, std::vector<uint8_t> data) {
        // Moving a vector hands over its buffer, so the pointer taken below still holds when
        // storage grows and moves its elements. An element must not be changed after this, as that
        // could free its buffer.
        storage.push_back(std::move(data));
        list.push_back(
            ResBlob{id, storage.back().data(), static_cast<uint32_t>(storage.back().size())});
    }

    Blobs() {
        // Only a starting capacity: more entries than this are added, and the pointers in the
        // lists do not depend on it.
        storage.reserve(8);
        Add(bitmaps, IDR_MAINFRAME, ToolBarBitmap());
        Add(bitmaps, IDB_ABOUT, AboutPicture());
        Add(icons, IDR_MAINFRAME, IconFile({ApertureIcon(32), ApertureIcon(16)}, false, 0, 0));
        Add(cursors, IDC_PICK_WINDOW, IconFile({PickCursor(false)}, true, 15, 15));
        Add(cursors, IDC_PICK_SCROLLING, IconFile({PickCursor(true)}, true, 15, 15));
        struct Pan {
            uint16_t id;
            int dx, dy;
            bool horizontal, vertical;
        };
        // Rows for a single arrow set dx and dy and leave both flags false; the three anchors do
        // the reverse, as PanCursor would ignore a direction there.
        const Pan pans[] = {
            {IDC_PAN_NORTHWEST, -1, -1, false, false}, {IDC_PAN_NORTH, 0, -1, false, false},
            {IDC_PAN_NORTHEAST, 1, -1, false, false},  {IDC_PAN_WEST, -1, 0, false, false},
            {IDC_PAN_EAST, 1, 0, false, false},        {IDC_PAN_SOUTHWEST, -1, 1, false, false},
            {IDC_PAN_SOUTH, 0, 1, false, false},       {IDC_PAN_SOUTHEAST, 1, 1, false, false},
            {IDC_PAN_HORIZONTAL, 0, 0, true, false},   {IDC_PAN_VERTICAL, 0, 0, false, true},
            {IDC_PAN_BOTH, 0, 0, true, true},
        };
        for (const Pan& pan : pans)
            Add(cursors, pan.id,
                IconFile({PanCursor(pan.dx, pan.dy, pan.horizontal, pan.vertical)}, true, 15, 15));
        Add(sounds, IDR_SHUTTER_SOUND, NoiseSound(180, true));
        Add(sounds, IDR_PAGE_TURN_SOUND, NoiseSound(320, false));
        // The preview and the slide show.
        Add(bitmaps, IDB_PLAYBACK_STRIP, PlaybackSprite());
        struct Scroll {
            uint16_t id;
            int dx, dy;
            bool both;
        };
        const Scroll scrolls[] = {
            {IDC_SCROLL_LEFT, -1, 0, false},     {IDC_SCROLL_RIGHT, 1, 0, false},
            {IDC_SCROLL_HORIZONTAL, 1, 0, true}, {IDC_SCROLL_UP, 0, -1, false},
            {IDC_SCROLL_DOWN, 0, 1, false},      {IDC_SCROLL_VERTICAL, 0, 1, true},
        };
        for (const Scroll& scroll : scrolls)
            Add(cursors, scroll.id,
                IconFile({ScrollCursor(scroll.dx, scroll.dy, scroll.both)}, true, 15, 15));
        // The image preview controls.
        Add(icons, IDI_NO_IMAGE, IconFile({NoImageIcon(32), NoImageIcon(16)}, false, 0, 0));
        Add(icons, IDI_PORTRAIT, IconFile({PageIcon(false)}, false, 0, 0));
        Add(icons, IDI_LANDSCAPE, IconFile({PageIcon(true)}, false, 0, 0));
        Add(cursors, IDC_PICK_COLOR, IconFile({ColorPickCursor()}, true, 15, 15));
        Add(cursors, IDC_PAN_IMAGE, IconFile({PanCursor(0, 0, true, true)}, true, 15, 15));
        // The organizer's icons: 240 and 236 to 239 the ratings 1 to 5, 235 the unrated files,
        // the others categories' labels.
        for (unsigned id = IDI_ORGANIZER_FIRST; id <= IDI_ORGANIZER_LAST; ++id) {
            // The ratings are not in id order: 240 is one star, and 236 to 239 become two to five
            // through id - 234, so 237 shows three. The label index counts from
            // IDI_ORGANIZER_FIRST, so the colours shift if that constant changes.
            Canvas icon = id == 240                ? StarIcon(1, false)
                          : id >= 236 && id <= 239 ? StarIcon(static_cast<int>(id - 234), false)
                          : id == 235              ? StarIcon(0, true)
                                      : LabelIcon(static_cast<int>(id - IDI_ORGANIZER_FIRST));
            Add(icons, static_cast<uint16_t>(id), IconFile({icon}, false, 0, 0));
        }
        Add(bitmaps, IDB_CATALOG_STATES, CatalogStateStrip());
        Add(bitmaps, IDB_BATCH_FILE_KINDS, BatchFileKindStrip());
        // The lists' sort marks.
        Add(bitmaps, IDB_SORT_ASCENDING, SortMarkBitmap(true));
        Add(bitmaps, IDB_SORT_DESCENDING, SortMarkBitmap(false));
        // The pattern editor.
        Add(bitmaps, IDB_PATTERN_TOOLS, PatternToolStrip());
        // The last two numbers are the hot spot and must be kept in step with the drawing
        // functions when a cursor is redrawn.
        Add(cursors, IDC_PATTERN_PEN_CURSOR, IconFile({PatternPenCursor()}, true, 1, 30));
        Add(cursors, IDC_PATTERN_FILL_CURSOR, IconFile({PatternFillCursor()}, true, 15, 16));
        Add(cursors, IDC_PATTERN_SHAPE_CURSOR, IconFile({PatternShapeCursor()}, true, 15, 15));
    }
};

const Blobs& TheBlobs() {
    // A local static is built once, on the first call, even if several threads arrive together.
    // The four functions below share it, so asking for the sounds first also draws the pictures.
    static const Blobs blobs;
    return blobs;
}

} // namespace

// The entries and their bytes belong to the static and last until the program ends, so callers
// must not free them. The count must not be null.
const ResBlob* ResourceBitmaps(uint32_t* count) {
    *count = static_cast<uint32_t>(TheBlobs().bitmaps.size());
    return TheBlobs().bitmaps.data();
}

const ResBlob* ResourceIcons(uint32_t* count) {
    *count = static_cast<uint32_t>(TheBlobs().icons.size());
    return TheBlobs().icons.data();
}

// Each blob is a complete .cur file image with its directory, so a reader has to go through the
// directory to reach the pixels and the hot spot.
const ResBlob* ResourceCursors(uint32_t* count) {
    *count = static_cast<uint32_t>(TheBlobs().cursors.size());
    return TheBlobs().cursors.data();
}

// Each blob is a whole WAVE file with its RIFF header, a form that can be played from memory while
// the bytes stay in place.
const ResBlob* ResourceSounds(uint32_t* count) {
    *count = static_cast<uint32_t>(TheBlobs().sounds.size());
    return TheBlobs().sounds.data();
}
