/*
 * Prepares a process for timing our image code against command-line tools and exchanges pictures
 * with them. SetUpBenchmark comes first, as it installs the swap storage and sets environment
 * variables that later commands inherit. A picture can then go from MakePicture through WriteP6 to
 * a tool started by Run or TimeCommand, and ReadP6 brings a result back. Failures end the process
 * through Fail, so callers have no error codes to test.
 */
#include "BenchSupport.h"

#include "core/AppServices.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace bench {

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    // exit still destroys static objects, such as the swap storage in SetUpBenchmark, but not the
    // locals of the functions that led here.
    std::exit(1);
}

double Seconds(std::chrono::steady_clock::duration d) {
    // Converting to a double count keeps the fraction: 1,500,000 ns become 0.0015.
    return std::chrono::duration<double>(d).count();
}

std::string SetUpBenchmark(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-" + name + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        Fail("no folder under " + folder);
    char swapPath[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, swapPath))
        Fail("no temporary name");
    // GetTempFileName with 0 creates the file to reserve its name; it is deleted so that the name
    // is free when storage.Create gets it.
    DeleteFile(swapPath);
    // Static because the application is given its address below and goes on using it after this
    // function returns.
    static CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        Fail("swap file: error " + std::to_string(storage.lastError));
    SetAppTempStorage(&storage);
    SetPagingSwitch(0);
    // The file is complete once the stream closes on return, which is before the caller can start
    // a tool that reads it.
    std::ofstream policy(folder + "/policy.xml");
    policy << "<policymap>\n"
              "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
              "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
              "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
              "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
              "</policymap>\n";
    ::setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
    ::setenv("VIPS_CONCURRENCY", "1", 1);
    return folder;
}

Image NewImage(int32_t format, int32_t width, int32_t height, int32_t alpha) {
    Image image(CreateRasterImage(0));
    image->pixelFormat = format;
    image->hasAlpha = alpha;
    // Takes the format and alpha from the fields set above, so they cannot move below this call.
    if (!image->Create(width, height))
        Fail("Create failed: error " + std::to_string(image->lastError));
    return image;
}

uint8_t* Row(CRasterImage* image, int32_t y) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD | ROWLOCK_WRITE);
    if (rows == nullptr)
        Fail("LockRows failed");
    image->dirty = 1;
    return rows[0];
}

Image MakePicture(int32_t width, int32_t height, uint32_t seed) {
    Image image = NewImage(PIXEL_RGB, width, height, 0);
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Row(image.get(), y);
        for (int32_t x = 0; x < width; ++x) {
            // One draw per pixel, in row order, so a seed always yields the same noise. The top
            // four bits less 8 give -8 to 7.
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            for (int c = 0; c < 3; ++c) {
                // The seed also shifts the wave sideways, so another seed changes the shapes and
                // not only the noise. Values run from 17.5 to 237.5.
                const double v = 127.5 + 110 * std::sin(x * (0.003 + 0.001 * c) + seed) *
                                             std::cos(y * 0.004 - c);
                row[x * 3 + c] = static_cast<uint8_t>(std::clamp(int(v) + noise, 0, 255));
            }
        }
    }
    return image;
}

void WriteP6(CRasterImage* image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image->width << " " << image->rowCount << "\n255\n";
    // Three bytes a pixel, for the file's line and for the row read below, so the image must be
    // RGB without alpha.
    std::vector<uint8_t> line(static_cast<size_t>(image->width) * 3);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            line[x * 3] = row[x * 3 + 2];
            line[x * 3 + 1] = row[x * 3 + 1];
            line[x * 3 + 2] = row[x * 3];
        }
        out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
    }
    if (!out.good())
        Fail("cannot write " + path);
}

std::vector<uint8_t> ReadP6(const std::string& path, int32_t& width, int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Takes exactly the one whitespace byte that ends the header. Skipping more would lose
    // samples, since a first sample of 10 or 32 looks like whitespace.
    in.get();
    // A file that could not be opened ends here too, as magic is then still empty.
    if (magic != "P6" || maxval != 255)
        Fail("not an 8-bit P6 file: " + path);
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    // Reading exactly the size asked for leaves the stream good, even at the end of the file; one
    // byte fewer fails. Bytes after the samples are ignored.
    if (!in.good())
        Fail("short file: " + path);
    return samples;
}

void Run(const std::string& command) {
    // Waits for the command to end. The string goes to a shell, so quoting paths is up to the
    // caller.
    if (std::system(command.c_str()) != 0)
        Fail("failed: " + command);
}

double TimeCommand(const std::string& command, int runs) {
    // Larger than a real run's time, so the first run replaces it; with runs at 0 it is what the
    // caller gets.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        Run(command);
        // The time includes starting the shell and the tool. Runs of 1.4, 1.2 and 1.3 seconds give
        // 1.2.
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

} // namespace bench
