// What the print server says about its queues, read through libcups: the one source of the
// printers, papers, trays, resolutions, colour modes, copies, states and reasons the spooler
// calls answer with, and the one place a finished PDF is handed to a queue.
#pragma once

#include "platform/win32/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

// A paper the queue offers: its id (the standard DMPAPER_ number where the paper has one, else
// DMPAPER_USER and up in the queue's order), the server's name for it, the name shown, its size
// and the unprintable margins, all in hundredths of a millimetre.
struct QueuePaper {
    WORD id = 0;
    std::string keyword;
    std::string name;
    int width = 0;
    int length = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// A paper source (tray): its id (the standard DMBIN_ number where there is one, else
// DMBIN_USER and up), the server's keyword and the name shown.
struct QueueSource {
    WORD id = 0;
    std::string keyword;
    std::string name;
};

struct QueueFacts {
    std::string name;
    std::string deviceUri;
    std::string makeAndModel;
    std::string info;
    std::string location;
    bool isDefault = false;
    bool remote = false;
    bool shared = false;
    bool acceptingJobs = true;
    int state = 3; // 3 idle, 4 processing, 5 stopped
    std::vector<std::string> reasons;

    // The details below are read only by ReadQueue.
    std::vector<QueuePaper> papers;
    int defaultPaper = -1;
    std::vector<QueueSource> sources;
    int defaultSource = -1;
    std::vector<std::pair<int, int>> resolutions; // dots per inch across and down
    int defaultResolution = -1;
    bool colorModes = false; // the queue names colour modes at all
    bool color = false;      // it prints in colour
    bool colorDefault = false;
    int copiesMax = 1;
};

// The server's queues in its order, without their details. False with the Win32 code in error
// when the server cannot be asked; no queue at all is a true answer with an empty list.
bool ListQueues(std::vector<QueueFacts>& queues, DWORD* error);

// One queue with all its details. False with ERROR_INVALID_PRINTER_NAME when the server has no
// such queue, or another code when it cannot be asked.
bool ReadQueue(const char* name, QueueFacts& queue, DWORD* error);

// The options of a job as the server names them ("copies", "media"...), in order.
using JobOptions = std::vector<std::pair<std::string, std::string>>;

// Hands a finished PDF file to the queue as one job. The job's id, or 0 with the Win32 code in
// error when the server refused it or could not be reached.
int SubmitPdfJob(const char* queue, const char* pdfPath, const char* title,
                 const JobOptions& options, DWORD* error);

// The standard ids of papers and trays and the first ids of a queue's own.
WORD PaperIdOfKeyword(const std::string& keyword);
WORD SourceIdOfKeyword(const std::string& keyword);
