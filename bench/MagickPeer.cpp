/*
 * Runs ImageMagick's convert inside this process and passes pictures in and out through the
 * library's image registry. Hold puts samples into the registry under a name, Run splits a command
 * line into words and executes it, and Fetch reads a named result back as bytes. Time and Side
 * wrap Run for measuring, with Forget("out") as the preparation step. Library failures end in
 * ReferenceRun::Fail.
 */
#include "MagickPeer.h"

#include <vector>

#include <wand/MagickWand.h>

namespace bench {

namespace {

// Words of a command line; single quotes group words and are dropped.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // any records that a word has begun, even an empty one: '' yields an empty word, while a run
    // of spaces yields none. For example, a  'b c' gives the two words a and b c.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

} // namespace

MagickPeer::MagickPeer() {
    MagickWandGenesis();
    // Set after MagickWandGenesis, which initialises the library's resource limits.
    SetMagickResourceLimit(ThreadResource, 1);
}

MagickPeer::~MagickPeer() {
    MagickWandTerminus();
}

void MagickPeer::Hold(const std::string& name, const Samples& samples) {
    // Indexed by the band count, so bands must be 1 to 4; the samples are read as tightly packed
    // bytes in this channel order.
    static const char* const kMaps[] = {"", "I", "IA", "RGB", "RGBA"};
    ExceptionInfo* exception = AcquireExceptionInfo();
    ::Image* image =
        ConstituteImage(size_t(samples.width), size_t(samples.height), kMaps[samples.bands],
                        CharPixel, samples.data.data(), exception);
    if (image == nullptr || !SetImageRegistry(ImageRegistryType, name.c_str(), image, exception))
        ReferenceRun::Fail("ImageMagick cannot hold mpr:" + name);
    DestroyImage(image); // the registry keeps its own copy
    DestroyExceptionInfo(exception);
}

void MagickPeer::Run(const std::string& arguments) {
    std::vector<std::string> words = Words("convert " + arguments);
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged until the command
    // returns. The closing null is not counted in the argument count.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ImageInfo* info = AcquireImageInfo();
    ExceptionInfo* exception = AcquireExceptionInfo();
    const MagickBooleanType done =
        ConvertImageCommand(info, int(words.size()), argv.data(), nullptr, exception);
    // The command can report success and still leave an error in exception; warnings rank below
    // ErrorException and pass.
    const bool failed = done == MagickFalse || exception->severity >= ErrorException;
    // Copied now, because destroying exception frees its text.
    const std::string reason = exception->reason != nullptr ? exception->reason : "";
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    if (failed)
        ReferenceRun::Fail("ImageMagick failed (" + reason + "): " + arguments);
}

Timing MagickPeer::Time(int runs, const std::string& arguments) {
    const TimedSide side = Side(arguments);
    return ReferenceRun::Measure(runs, side.work, side.prepare);
}

TimedSide MagickPeer::Side(const std::string& arguments) {
    // The command line is captured by value but the peer by pointer, so the peer must outlive the
    // returned side.
    return {[this, arguments] { Run(arguments); }, [this] { Forget("out"); }};
}

Samples MagickPeer::Fetch(const std::string& name, int bands) {
    ExceptionInfo* exception = AcquireExceptionInfo();
    ::Image* image =
        static_cast<::Image*>(GetImageRegistry(ImageRegistryType, name.c_str(), exception));
    if (image == nullptr)
        ReferenceRun::Fail("ImageMagick holds no mpr:" + name);
    Samples samples;
    samples.width = int32_t(image->columns);
    samples.height = int32_t(image->rows);
    samples.bands = bands;
    samples.data.resize(size_t(samples.width) * samples.height * bands);
    // Grey is read from the red channel alone; any other band count exports three bytes a pixel,
    // which the buffer must have room for.
    if (!ExportImagePixels(image, 0, 0, image->columns, image->rows, bands == 1 ? "R" : "RGB",
                           CharPixel, samples.data.data(), exception))
        ReferenceRun::Fail("ImageMagick cannot export mpr:" + name);
    // This is a clone made by GetImageRegistry, so the registered image remains.
    DestroyImage(image);
    DestroyExceptionInfo(exception);
    return samples;
}

void MagickPeer::Forget(const std::string& name) {
    DeleteImageRegistry(name.c_str());
}

} // namespace bench
