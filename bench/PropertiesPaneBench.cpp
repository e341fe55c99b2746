// The properties pane against exiftool and du, in one run, sides in turns, best of five with the
// spread and the load beside each figure.
//
// The selection: 1,000 JPEGs (the benchmarks' photograph through cjpeg, each with its own make,
// dates, exposure, GPS position and IPTC keywords written by exiftool, and a catalogue row), made
// once under $TMPDIR/orvx-properties-pictures. Each is selected in the pane until every tab is
// filled, and in turn `exiftool -n -j` reads the same file in a process of its own; then one
// `exiftool -n -j` process reads all of them. The make, date taken, exposure, latitude and
// keywords the pane shows must equal exiftool's in both of its outputs, and the catalogue page the
// row's author.
//
// The folder count: the file page shown the search benchmarks' tree of 200,000 files in 2,000
// folders, timed from ShowItem to its last count, against du -sb over the same tree from a warm
// cache. Both answers are checked against find's count and sum of the regular files (du also
// counts the folders' own sizes, so its total is checked as find's sum plus the folders').
//
// properties_pane_bench [--selection | --count] [--files N] [tree]
#include "BenchFolder.h"
#include "BenchPicture.h"
#include "BenchTiming.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PropertiesPane.h"
#include "bench/BenchProgram.h"
#include "browser/Catalog.h"
#include "browser/DatabaseFields.h"
#include "browser/ui/FilePropertyDlg.h"
#include "core/AppServices.h"
#include "core/Formatting.h"
#include "metadata/IptcFields.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "properties_pane_bench";
constexpr int kRuns = 5;
constexpr int kPictures = 1000;
// Bumped whenever the pictures change, so that an older set is made again.
constexpr const char* kPicturesMade = "made-1";
constexpr int kPictureWidth = 2000;
constexpr int kPictureHeight = 1500;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail(kProgram, what);
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        Fail("cannot run " + command);
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    if (::pclose(pipe) != 0)
        Fail(command + " failed");
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The benchmarks' data folder: TMPDIR as the benchmark was started, not the one of its user.
std::string Temp() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr ? tmp : "/tmp");
    }();
    return folder;
}

// ---- the pictures ----

std::string PicturePath(const std::string& folder, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/photo-%04d.jpg", i);
    return folder + name;
}

// What picture i holds, as written.
struct Written {
    std::string make;
    std::string taken;           // Exif form, "YYYY:MM:DD HH:MM:SS"
    int exposureDenominator = 0; // 1/n s; negative: -n whole seconds
    int latDegrees = 0, latMinutes = 0, latSeconds = 0;
    char latRef = 'N';
    std::vector<std::string> keywords;
    std::string author; // the catalogue row's
};

Written PictureFields(int i) {
    static const char* const kMakes[] = {
        "Canon",     "NIKON CORPORATION", "SONY",  "FUJIFILM", "OLYMPUS IMAGING CORP.",
        "Panasonic", "Leica Camera AG",   "PENTAX"};
    static const int kExposures[] = {4000, 2000, 1000, 500, 250, 125, 60, 30, 15, 8, 4, 2, -1, -2};
    static const char* const kWords[] = {"harbour", "quay", "evening", "boats",  "family",
                                         "winter",  "city", "market",  "bridge", "river"};
    Written w;
    w.make = kMakes[i % 8];
    char taken[32];
    std::snprintf(taken, sizeof taken, "%04d:%02d:%02d %02d:%02d:%02d", 2000 + i % 25, 1 + i % 12,
                  1 + i % 28, 8 + i % 10, i % 60, (i * 7) % 60);
    w.taken = taken;
    w.exposureDenominator = kExposures[i % 14];
    w.latDegrees = i % 90;
    w.latMinutes = (i * 7) % 60;
    w.latSeconds = (i * 13) % 60;
    w.latRef = i % 3 == 0 ? 'S' : 'N';
    for (int k = 0; k <= i % 3; ++k)
        w.keywords.push_back(kWords[(i + k * 3) % 10]);
    w.author = "Photographer " + std::to_string(i);
    return w;
}

// Makes the pictures unless a finished set is there.
void MakePictures(const std::string& folder) {
    const std::string marker = folder + "/" + kPicturesMade;
    struct stat st;
    if (::stat(marker.c_str(), &st) == 0)
        return;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/source");
    std::printf("making %d pictures in %s (once)\n", kPictures, folder.c_str());
    std::fflush(stdout);
    const std::string ppm = folder + "/source/photo.ppm";
    const std::string jpeg = folder + "/source/photo.jpeg";
    bench::WritePhotoPpm(ppm, kPictureWidth, kPictureHeight);
    Output("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'");
    std::ofstream arguments(folder + "/source/arguments.txt");
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = PicturePath(folder, i);
        std::filesystem::copy_file(jpeg, path);
        const Written w = PictureFields(i);
        const std::string exposure = w.exposureDenominator > 0
                                         ? "1/" + std::to_string(w.exposureDenominator)
                                         : std::to_string(-w.exposureDenominator);
        arguments << "-q\n-overwrite_original\n-Make=" << w.make << "\n-Model=Model " << i % 7
                  << "\n-DateTimeOriginal=" << w.taken << "\n-CreateDate=" << w.taken
                  << "\n-ExposureTime=" << exposure << "\n-FNumber=" << 2 + i % 9
                  << "\n-ISO=" << 100 * (1 + i % 16) << "\n-GPSLatitude=" << w.latDegrees << " "
                  << w.latMinutes << " " << w.latSeconds << "\n-GPSLatitudeRef=" << w.latRef
                  << "\n-GPSLongitude=" << (i * 3) % 180 << " 10 20\n-GPSLongitudeRef=E\n";
        for (const std::string& word : w.keywords)
            arguments << "-IPTC:Keywords=" << word << "\n";
        arguments << "-IPTC:By-line=" << w.author << "\n" << path << "\n-execute\n";
    }
    arguments.close();
    Output("exiftool -@ '" + folder + "/source/arguments.txt'");
    std::ofstream(marker) << "done\n";
}

// ---- what the pane shows and what exiftool says ----

struct Shown {
    std::string make;
    std::string taken; // "YYYY-MM-DD HH:MM:SS"
    double exposure = 0;
    double latitude = 0; // degrees, unsigned
    char latRef = '?';
    std::vector<std::string> keywords;
};

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string RowText(CMFCPropertyGridProperty* row) {
    return row != nullptr && row->IsVisible() ? row->GetValue().text : std::string("(none)");
}

// Reads the pane's rows back into values; fails when a tab is missing.
Shown ReadPane(CPropertiesPane& pane, int i) {
    for (int tab :
         {PROPERTIES_TAB_DATABASE, PROPERTIES_TAB_FILE, PROPERTIES_TAB_EXIF, PROPERTIES_TAB_IPTC})
        if (!pane.Tabs().IsTabVisible(tab))
            Fail("picture " + std::to_string(i) + ": tab " + std::to_string(tab) + " not shown");
    std::string author;
    pane.DatabasePage().GetDlgItem(IDC_DB_AUTHOR)->GetWindowText(author);
    if (author != PictureFields(i).author)
        Fail("picture " + std::to_string(i) + ": the catalogue page shows \"" + author + "\"");
    CExifPropertyCtrl& exif = pane.ExifGrid();
    Shown shown;
    shown.make = RowText(exif.GetRowProperty(0, 0));
    shown.taken = RowText(exif.GetRowProperty(1, 5));
    const std::string exposure = RowText(exif.GetRowProperty(2, 0));
    unsigned denominator = 0;
    if (std::sscanf(exposure.c_str(), "1/%u s", &denominator) == 1 && denominator > 0)
        shown.exposure = 1.0 / denominator;
    else
        shown.exposure = std::atof(exposure.c_str());
    const std::string latitude = RowText(exif.GetRowProperty(4, 2));
    int degrees = 0, minutes = 0, seconds = 0;
    if (std::sscanf(latitude.c_str(), "%d %d'%d\"", &degrees, &minutes, &seconds) == 3)
        shown.latitude = degrees + minutes / 60.0 + seconds / 3600.0;
    else
        shown.latitude = -1;
    shown.latRef = RowText(exif.GetRowProperty(4, 1))[0];
    std::stringstream words(RowText(pane.IptcGrid().GetRowProperty(uint32_t(FindIptcRow(25)))));
    for (std::string word; std::getline(words, word, ',');)
        if (!Trimmed(word).empty())
            shown.keywords.push_back(Trimmed(word));
    return shown;
}

// Compares what the pane showed for picture i with one object of exiftool's -n -j output.
void Check(const Shown& shown, const QJsonObject& tags, int i, const char* which) {
    auto fail = [&](const std::string& what, const std::string& ours, const std::string& theirs) {
        Fail("picture " + std::to_string(i) + ", " + what + ": the pane shows \"" + ours + "\", " +
             which + " \"" + theirs + "\"");
    };
    const std::string make = tags["Make"].toString().toStdString();
    if (shown.make != make)
        fail("make", shown.make, make);
    std::string taken = tags["DateTimeOriginal"].toString().toStdString();
    if (taken.size() > 7) {
        taken[4] = '-';
        taken[7] = '-';
    }
    if (shown.taken != taken)
        fail("date taken", shown.taken, taken);
    const double exposure = tags["ExposureTime"].toDouble();
    if (!(std::fabs(shown.exposure - exposure) <= exposure * 1e-3))
        fail("exposure", std::to_string(shown.exposure), std::to_string(exposure));
    // Whole seconds are shown; the row rounds to the nearest one.
    const double latitude = std::fabs(tags["GPSLatitude"].toDouble());
    if (!(std::fabs(shown.latitude - latitude) <= 0.5 / 3600 + 1e-9))
        fail("latitude", std::to_string(shown.latitude), std::to_string(latitude));
    const std::string ref = tags["GPSLatitudeRef"].toString().toStdString();
    if (ref.empty() || shown.latRef != ref[0])
        fail("latitude's side", std::string(1, shown.latRef), ref);
    std::vector<std::string> keywords;
    const QJsonValue words = tags["Keywords"];
    if (words.isArray()) {
        for (const QJsonValue word : words.toArray())
            keywords.push_back(word.toString().toStdString());
    } else {
        keywords.push_back(words.toString().toStdString());
    }
    if (shown.keywords != keywords) {
        std::string ours, theirs;
        for (const std::string& word : shown.keywords)
            ours += word + ";";
        for (const std::string& word : keywords)
            theirs += word + ";";
        fail("keywords", ours, theirs);
    }
}

QJsonArray ParseJson(const std::string& text, const std::string& from) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isArray() || document.array().isEmpty())
        Fail("no JSON from " + from);
    return document.array();
}

struct FreeItem {
    void operator()(FileListItem* item) const { std::free(item); }
};

void RunSelection(CPropertiesPane& pane, int files) {
    const std::string folder = Temp() + "/orvx-properties-pictures";
    MakePictures(folder);

    // The catalogue rows, written once into this run's own catalogue.
    sqlite3* catalog = GetAppCatalog();
    if (catalog == nullptr)
        Fail("the program has no catalogue");
    EnterCriticalSection(&CATALOG_LOCK);
    sqlite3_exec(catalog, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < files; ++i) {
        const Written w = PictureFields(i);
        CatalogFileRecord record = EmptyCatalogFileRecord();
        record.fields = FILE_FIELD_AUTHOR | FILE_FIELD_BY_PATH;
        record.author = w.author.c_str();
        int64_t rowId = -1;
        if (WriteDatabaseFields(catalog, nullptr, &record, &rowId,
                                PicturePath(folder, i).c_str()) != 0)
            Fail("cannot write the catalogue row of picture " + std::to_string(i));
    }
    sqlite3_exec(catalog, "COMMIT", nullptr, nullptr, nullptr);
    LeaveCriticalSection(&CATALOG_LOCK);

    std::vector<std::unique_ptr<FileListItem, FreeItem>> items;
    for (int i = 0; i < files; ++i) {
        items.emplace_back(CreateFileItemForPath(PicturePath(folder, i).c_str()));
        if (items.back() == nullptr)
            Fail("no item for " + PicturePath(folder, i));
    }

    const std::string loadBefore = bench::LoadNow();
    bench::RunTimes ours, process, batch; // per file: a run's mean
    double slowest = 0;
    int slowestPicture = -1;
    const std::string output = Temp() + "/orvx-properties-exiftool.json";
    std::vector<Shown> shown(files);
    // A first pass over ten pictures warms the caches and exiftool's modules; it is not counted.
    for (int run = -1; run < kRuns; ++run) {
        const int count = run < 0 ? std::min(files, 10) : files;
        bench::RunTimes selections, processes;
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            bench::TimeInProcess(selections, [&] {
                pane.SetSelection(nullptr, items[i].get(), FALSE, 0);
                QApplication::processEvents();
            });
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (run >= 0 && took > slowest) {
                slowest = took;
                slowestPicture = i;
            }
            shown[i] = ReadPane(pane, i);
            bench::ProcessOptions options;
            options.output = output;
            if (!bench::TimeProcess(processes, {"exiftool", "-n", "-j", PicturePath(folder, i)},
                                    options))
                Fail("exiftool failed on " + PicturePath(folder, i));
            const QJsonArray answer = ParseJson(ReadFile(output), "exiftool");
            Check(shown[i], answer[0].toObject(), i, "exiftool");
        }
        pane.SetSelection(nullptr, nullptr, FALSE, -1);
        QApplication::processEvents();

        // All of them in one process.
        bench::RunTimes whole;
        std::vector<std::string> arguments = {"exiftool", "-n", "-j"};
        for (int i = 0; i < count; ++i)
            arguments.push_back(PicturePath(folder, i));
        bench::ProcessOptions options;
        options.output = output;
        if (!bench::TimeProcess(whole, arguments, options))
            Fail("exiftool failed on the pictures");
        const QJsonArray answers = ParseJson(ReadFile(output), "exiftool over all");
        if (answers.size() != count)
            Fail("exiftool over all answered for " + std::to_string(answers.size()) + " files");
        for (int i = 0; i < count; ++i) {
            const QJsonObject tags = answers[i].toObject();
            if (tags["SourceFile"].toString().toStdString() != PicturePath(folder, i))
                Fail("exiftool over all answered out of order at " + std::to_string(i));
            Check(shown[i], tags, i, "exiftool over all");
        }
        if (run < 0)
            continue;
        auto mean = [](const std::vector<double>& values) {
            double sum = 0;
            for (double value : values)
                sum += value;
            return values.empty() ? 0 : sum / values.size();
        };
        ours.wall.push_back(mean(selections.wall));
        ours.cpu.push_back(mean(selections.cpu));
        process.wall.push_back(mean(processes.wall));
        process.cpu.push_back(mean(processes.cpu));
        batch.wall.push_back(whole.wall[0] / count);
        batch.cpu.push_back(whole.cpu[0] / count);
    }
    const std::string loadAfter = bench::LoadNow();
    auto describe = [](const std::vector<double>& runs) {
        char text[64];
        std::snprintf(text, sizeof text, "%8.3f ms (%.3f-%.3f)", bench::RunTimes::Best(runs) * 1e3,
                      bench::RunTimes::Best(runs) * 1e3, bench::RunTimes::Worst(runs) * 1e3);
        return std::string(text);
    };
    std::printf("\n%d JPEGs of %d x %d, each with its own Exif, GPS, IPTC and catalogue row; per "
                "file, the mean of a run, best of %d (range), %s at the start, %s at the end\n",
                files, kPictureWidth, kPictureHeight, kRuns, loadBefore.c_str(), loadAfter.c_str());
    std::printf("selection until every tab is filled: %s wall, %s CPU\n",
                describe(ours.wall).c_str(), describe(ours.cpu).c_str());
    std::printf("exiftool -n -j, a process per file:  %s wall, %s CPU\n",
                describe(process.wall).c_str(), describe(process.cpu).c_str());
    std::printf("exiftool -n -j over all %d files:  %s wall, %s CPU\n", files,
                describe(batch.wall).c_str(), describe(batch.cpu).c_str());
    std::printf("a process per file / a selection (best wall): %.0f (aim: 100 or more)\n",
                process.BestWall() / ours.BestWall());
    std::printf("exiftool's time per file over all / a selection (best wall): %.2f (aim: over 1)\n",
                batch.BestWall() / ours.BestWall());
    std::printf("slowest selection: %.3f ms (%s)\n", slowest * 1e3,
                PicturePath(folder, slowestPicture).c_str());
    std::printf("make, date taken, exposure, latitude and keywords shown equal exiftool's in "
                "both of its outputs, every run\n");
}

// ---- the folder count ----

std::string ShownText(CFilePropertyDlg& page) {
    std::string text;
    page.GetDlgItem(IDC_FILE_PROP_SIZE)->GetWindowText(text);
    return text;
}

void RunCount(CFilePropertyDlg& page, const std::string& root) {
    bench::MakeSearchNameTree(root, kProgram);
    // The oracle: find's regular files, and the folders' own sizes that du adds.
    unsigned long long files = 0, bytes = 0, folderBytes = 0;
    {
        // awk's %d stops at 2^31 - 1 in Debian's mawk; %.0f carries its doubles' 53 bits.
        std::istringstream found(Output("find '" + root +
                                        "' -type f -printf '%s\\n' | awk '{n++; s+=$1} END "
                                        "{printf \"%.0f %.0f\", n, s}'"));
        found >> files >> bytes;
        std::istringstream folders(Output("find '" + root +
                                          "' -type d -printf '%s\\n' | awk '{s+=$1} END "
                                          "{printf \"%.0f\", s}'"));
        folders >> folderBytes;
    }
    char size[64];
    FormatByteSize(size, bytes);
    const std::string expected = std::to_string(files) + " files, " + size;
    std::printf("\ntree %s: %llu files, %llu bytes in them, %llu in its folders\n", root.c_str(),
                files, bytes, folderBytes);

    FileListItem* item = CreateFileItemForPath(root.c_str());
    if (item == nullptr)
        Fail("no item for " + root);
    const std::string loadBefore = bench::LoadNow();
    bench::RunTimes ours, du;
    const std::string duOutput = Temp() + "/orvx-du.txt";
    // A first pass of each side warms the cache; it is not counted.
    for (int run = -1; run < kRuns; ++run) {
        bench::RunTimes warm;
        bench::TimeInProcess(run < 0 ? warm : ours, [&] {
            page.ShowItem(item);
            // The user-interface thread waits as the program's own loop does, not spinning.
            while (page.IsCounting()) {
                QApplication::processEvents();
                ::usleep(200);
            }
            QApplication::processEvents();
        });
        if (ShownText(page) != expected)
            Fail("the page shows \"" + ShownText(page) + "\", find says \"" + expected + "\"");
        page.ShowItem(nullptr);
        bench::ProcessOptions options;
        options.output = duOutput;
        if (!bench::TimeProcess(run < 0 ? warm : du, {"du", "-sb", root}, options))
            Fail("du failed");
        std::ifstream answer(duOutput);
        unsigned long long total = 0;
        answer >> total;
        if (total != bytes + folderBytes)
            Fail("du says " + std::to_string(total) + ", find " +
                 std::to_string(bytes + folderBytes));
    }
    std::free(item);
    std::printf("best of %d (range), %s at the start, %s at the end\n", kRuns, loadBefore.c_str(),
                bench::LoadNow().c_str());
    std::printf("folder count to its last report: %s wall, %s CPU\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(ours.cpu).c_str());
    std::printf("du -sb:                          %s wall, %s CPU\n",
                bench::RunTimes::Describe(du.wall).c_str(),
                bench::RunTimes::Describe(du.cpu).c_str());
    std::printf("ratio (du / ours, best wall): %.2f (aim: over 1)\n",
                du.BestWall() / ours.BestWall());
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Dates are shown in local time: one without summer time keeps every picture's hour.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    bool selection = true, count = true;
    int files = kPictures;
    std::string root = Temp() + "/orvx-search-names"; // before the bench's user changes TMPDIR
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--selection") {
            count = false;
        } else if (argument == "--count") {
            selection = false;
        } else if (argument == "--files" && i + 1 < argc) {
            files = std::atoi(argv[++i]);
            if (files < 1 || files > kPictures)
                Fail("--files takes 1 to " + std::to_string(kPictures));
        } else if (argument[0] == '-') {
            Fail("usage: properties_pane_bench [--selection | --count] [--files N] [tree]");
        } else {
            root = argument;
        }
    }
    bench::MakeBenchUser("orvx-properties-bench");

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        Fail("the program did not start");
    auto* frame = GetMainFrame();
    CPropertiesPane* pane = frame->GetPropertiesPane();
    if (selection)
        RunSelection(*pane, files);
    if (count)
        RunCount(pane->FilePage(), root);
    frame->DestroyWindow();
    app.ExitInstance();
    return 0;
}
